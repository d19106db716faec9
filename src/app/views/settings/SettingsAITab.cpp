// The AI tab: the provider, the keys and models of OpenAI and Anthropic, the Ollama server,
// and the way to the support window.
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/AppContext.hpp"
#include "app/model/Routing.hpp"
#include "app/model/state/AppState.hpp"
#include "app/model/state/ProviderSettingsState.hpp"
#include "app/model/state/SettingsContent.hpp"
#include "app/views/ViewBasics.hpp"
#include "app/views/settings/ErrorText.hpp"
#include "app/views/StatusRow.hpp"
#include "app/views/settings/SettingsLayout.hpp"
#include "app/views/settings/SettingsTabs.hpp"
#include "app/views/LineLength.hpp"

namespace velto::app {

namespace {

// "sk-" and the like, then four bullets: what a key looks like without showing one.
QString keyPlaceholder(std::string_view prefix) { return qtext(prefix) + QString(4, QChar(0x2022)); }

QLineEdit* settingsField(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMaximumWidth(settingsFieldWidth);
    refuseCutPastes(field);
    return field;
}

// Runs `done` when the watched widget is hidden: its tab left, its window closed.
class OnHide final : public QObject {
public:
    OnHide(QWidget* watched, std::function<void()> done) : QObject(watched), done_(std::move(done)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) done_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> done_;
};

// A key field: the key goes to the keyring (a blank one removes the item) once its editing
// ends: Return, focus leaving the field, the window closing. Never at each key press: the
// first write may raise the keyring's unlock prompt, which takes the keyboard, and the rest
// of the key would be typed into it.
void bindKeyField(QLineEdit* field, ProviderSettingsState& state, StateText<ProviderSettingsState> key,
                  void (ProviderSettingsState::*save)()) {
    field->setEchoMode(QLineEdit::Password);
    followText(field, state, key);
    auto edited = std::make_shared<bool>(false);
    QObject::connect(field, &QLineEdit::textEdited, &state, [&state, key, edited](const QString& text) {
        *edited = true;
        (state.*key.set)(text.toStdString());
    });
    const auto commit = [&state, save, edited] {
        if (!*edited) return;
        *edited = false;
        (state.*save)();
    };
    QObject::connect(field, &QLineEdit::editingFinished, &state, commit);
    new OnHide(field, commit);
}

// A text setting (a model name, an address), by its preference key: stored at each key
// press while it holds something; a blank value waits until editing ends (focus leaves, or
// Enter), then the save puts the default back. So a field can be emptied and typed again
// without the default jumping in. While the person types in it, a change of the settings file
// leaves the field alone (editText, finishTextEdit).
void bindDefaultedField(QLineEdit* field, ProviderSettingsState& state, std::string_view preferenceKey) {
    const std::string key(preferenceKey);
    const auto show = [field, &state, key] {
        const QString value = QString::fromStdString(state.text(key).value_or(""));
        if (field->text() != value) field->setText(value);
    };
    show();
    QObject::connect(&state, &ProviderSettingsState::textChanged, field, [show, key](const std::string& changed) {
        if (changed == key) show();
    });
    auto edited = std::make_shared<bool>(false);
    QObject::connect(field, &QLineEdit::textEdited, &state, [&state, key, edited](const QString& text) {
        *edited = true;
        state.editText(key, text.toStdString());
    });
    const auto finish = [&state, key, edited] {
        if (!*edited) return;
        *edited = false;
        state.finishTextEdit(key);
    };
    QObject::connect(field, &QLineEdit::editingFinished, &state, finish);
    // A window closed while the field has the keyboard takes it with it.
    QObject::connect(field, &QObject::destroyed, &state, finish);
}

// The built-in names, then, for any other current value, a divider and "Custom: <value>".
void fillModelPicker(QComboBox* picker, std::span<const std::string_view> builtIns, const std::string& current) {
    const QSignalBlocker quiet(picker);
    picker->clear();
    for (std::string_view name : builtIns) picker->addItem(qtext(name), qtext(name));
    if (const auto custom = customModelRow(builtIns, current)) {
        picker->insertSeparator(picker->count());
        picker->addItem(oneLineOutsideText(oneLineText(QString::fromStdString(custom->title))), QString::fromStdString(custom->value));
    }
    picker->setCurrentIndex(picker->findData(QString::fromStdString(current)));
}

struct HostedProvider {
    QString title;
    QString name;  // object names of its controls start with it
    std::string_view keyPrefix;
    std::string_view keyringAccount;
    StateText<ProviderSettingsState> key;
    void (ProviderSettingsState::*saveKey)();
    std::string_view modelKey;  // the preference key of its model name
    std::span<const std::string_view> models;
    std::string_view customPlaceholder;
    QString linkTitle;
    std::string_view link;
};

QGroupBox* hostedProviderSection(AppContext& context, const HostedProvider& provider, QWidget* parent) {
    ProviderSettingsState& state = context.providerSettings;
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(provider.title, rows, parent);

    QLineEdit* key = settingsField(provider.name + QStringLiteral("Key"), keyPlaceholder(provider.keyPrefix), section);
    bindKeyField(key, state, provider.key, provider.saveKey);
    rows->addRow(QStringLiteral("API Key"), key);
    // Two sections have these rows: a screen reader says whose each is.
    key->setAccessibleName(provider.title + QStringLiteral(" API Key"));
    // A key the keyring refused must not look stored: the refusal takes the place of the
    // line that says where keys are kept, until a later write of the key succeeds. Either
    // shows under the key, in room kept for it: Return in the field must not move the fields
    // below under the pointer.
    auto* failure = new ErrorText(section);
    failure->setObjectName(provider.name + QStringLiteral("KeyringError"));
    QLabel* stored = secondaryText(QString(), section);
    stored->setObjectName(provider.name + QStringLiteral("KeyringStatus"));
    rows->addRow(statusRow({failure, stored}, section));

    auto* picker = new QComboBox(section);
    picker->setObjectName(provider.name + QStringLiteral("ModelPicker"));
    picker->setMaximumWidth(settingsFieldWidth);
    const std::string modelKey(provider.modelKey);
    const auto refill = [picker, &state, models = provider.models, modelKey] {
        fillModelPicker(picker, models, state.text(modelKey).value_or(""));
    };
    refill();
    QObject::connect(&state, &ProviderSettingsState::textChanged, picker, [refill, modelKey](const std::string& key) {
        if (key == modelKey) refill();
    });
    QObject::connect(picker, &QComboBox::activated, &state, [picker, &state, modelKey](int index) {
        const std::string chosen = picker->itemData(index).toString().toStdString();
        if (chosen == state.text(modelKey)) return;
        state.setText(modelKey, chosen);
        state.saveText(modelKey);
        state.restoreUnsavedText(modelKey);
    });
    rows->addRow(QStringLiteral("Model"), picker);
    picker->setAccessibleName(provider.title + QStringLiteral(" Model"));

    QLineEdit* custom =
        settingsField(provider.name + QStringLiteral("CustomModel"), qtext(provider.customPlaceholder), section);
    bindDefaultedField(custom, state, provider.modelKey);
    rows->addRow(QStringLiteral("Custom Model"), custom);
    custom->setAccessibleName(provider.title + QStringLiteral(" Custom Model"));
    rows->addRow(saveFailureLine(context.state, provider.modelKey, section));

    // "Stored" only where a key is; a read that failed or no keyring at all says so (in red)
    // before anything is typed; a refused write says why until a later one succeeds.
    const auto showFailure = [failure, stored, &state, account = provider.keyringAccount] {
        const auto error = state.keyringWriteFailure(account);
        const KeyringItemStatus status = state.keyringItemStatus(account);
        const QString line = qtext(keyringStatusLine(status, false));
        const bool isStored = status == KeyringItemStatus::stored;
        failure->showText(error ? QString::fromStdString(*error) : isStored ? QString() : line);
        stored->setText(isStored ? line : QString());
        stored->setVisible(isStored && !error);
    };
    showFailure();
    QObject::connect(&state, &ProviderSettingsState::keyringWriteFailureChanged, failure, showFailure);
    QObject::connect(&state, &ProviderSettingsState::keyringItemStatusChanged, failure, showFailure);

    rows->addRow(pageLink(context.state, provider.linkTitle, provider.link, section));
    return section;
}

QGroupBox* providerSection(AppContext& context, QWidget* parent) {
    ProviderSettingsState& state = context.providerSettings;
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("Provider"), rows, parent);
    auto* picker = new QComboBox(section);
    picker->setObjectName(QStringLiteral("providerPicker"));
    picker->setMaximumWidth(settingsFieldWidth);
    for (const LLMProviderSelection provider : settingsProviders()) {
        picker->addItem(qtext(providerDisplayText(provider)), static_cast<int>(provider));
    }
    const auto follow = [picker, &state] {
        picker->setCurrentIndex(picker->findData(static_cast<int>(state.providerSelection())));
    };
    follow();
    QObject::connect(&state, &ProviderSettingsState::providerSelectionChanged, picker, follow);
    QObject::connect(picker, &QComboBox::activated, &state, [picker, &state](int index) {
        const auto chosen = static_cast<LLMProviderSelection>(picker->itemData(index).toInt());
        if (chosen == state.providerSelection()) return;
        state.setProviderSelection(chosen);
        state.saveProviderSelection();
    });
    rows->addRow(QStringLiteral("Provider"), picker);
    rows->addRow(saveFailureLine(context.state, prefkey::provider, section));
    QLabel* note = secondaryText(qtext(onDeviceModelNote), section);
    note->setObjectName(QStringLiteral("onDeviceModelNote"));
    rows->addRow(note);
    return section;
}

QGroupBox* ollamaSection(AppContext& context, QWidget* parent) {
    ProviderSettingsState& state = context.providerSettings;
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("Ollama"), rows, parent);
    QLineEdit* address = settingsField(QStringLiteral("ollamaBaseURL"),
                                       QString::fromStdString(std::string(providerDefaults::ollamaBaseURL)), section);
    bindDefaultedField(address, state, prefkey::ollamaBaseURL);
    rows->addRow(QStringLiteral("Base URL"), address);
    rows->addRow(saveFailureLine(context.state, prefkey::ollamaBaseURL, section));
    QLineEdit* model = settingsField(QStringLiteral("ollamaModel"), qtext(providerDefaults::ollamaModel), section);
    bindDefaultedField(model, state, prefkey::ollamaModel);
    rows->addRow(QStringLiteral("Model"), model);
    model->setAccessibleName(QStringLiteral("Ollama Model"));
    rows->addRow(saveFailureLine(context.state, prefkey::ollamaModel, section));
    rows->addRow(secondaryText(
        QStringLiteral("Ollama runs locally by default. Make sure the model is pulled and the Ollama server is running."),
        section));
    rows->addRow(pageLink(context.state, QStringLiteral("Get Ollama"), settingsLink::ollamaDownload, section));
    return section;
}

}  // namespace

QGroupBox* needHelpSection(AppContext& context, const QString& explanation, const QString& quickFixTitle,
                           const QString& diagnosticsTitle, SupportCategory category, QWidget* parent) {
    QFormLayout* rows = nullptr;
    QGroupBox* section = settingsSection(QStringLiteral("Need Help?"), rows, parent);
    rows->addRow(secondaryText(explanation, section));
    for (const auto& [title, step] : {std::pair{quickFixTitle, SupportFlowStep::quickFix},
                                      std::pair{diagnosticsTitle, SupportFlowStep::diagnostics}}) {
        auto* button = new QPushButton(title, section);
        QObject::connect(button, &QPushButton::clicked, section, [&context, step, category] {
            dispatchSupportRoute(context.notifications, context.scheduler,
                                 SupportRouteContext{step, category, SupportSurface::app}, followUpDelay);
        });
        rows->addRow(leftAligned(button));
    }
    return section;
}

QWidget* makeAISettingsTab(AppContext& context, QWidget* parent) {
    QVBoxLayout* sections = nullptr;
    QWidget* page = scrollingPage(sections, parent);
    QWidget* content = sections->parentWidget();

    sections->addWidget(providerSection(context, content));
    using S = ProviderSettingsState;
    sections->addWidget(hostedProviderSection(
        context,
        HostedProvider{QStringLiteral("OpenAI"), QStringLiteral("openAI"), "sk-", S::openAIKeyAccount,
                       {&S::openAIKey, &S::setOpenAIKey, &S::openAIKeyChanged},
                       &S::saveOpenAIKey,
                       prefkey::openaiModel, openAIModels, providerDefaults::openAIModel,
                       QStringLiteral("View all OpenAI models"), settingsLink::openAIModels},
        content));
    sections->addWidget(hostedProviderSection(
        context,
        HostedProvider{QStringLiteral("Anthropic"), QStringLiteral("anthropic"), "sk-ant-", S::anthropicKeyAccount,
                       {&S::anthropicKey, &S::setAnthropicKey, &S::anthropicKeyChanged},
                       &S::saveAnthropicKey,
                       prefkey::anthropicModel, anthropicModels, providerDefaults::anthropicModel,
                       QStringLiteral("View Anthropic models"), settingsLink::anthropicModels},
        content));
    sections->addWidget(ollamaSection(context, content));
    sections->addWidget(needHelpSection(
        context,
        QStringLiteral("If provider setup or model calls fail, start with Quick Fix, then move to Diagnostics for "
                       "command checks."),
        QStringLiteral("Open AI Quick Fix"), QStringLiteral("Open AI Diagnostics"), SupportCategory::core, content));
    sections->addStretch();
    alignFormLabels(content);
    return page;
}

}  // namespace velto::app
