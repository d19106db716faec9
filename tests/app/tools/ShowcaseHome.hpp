#pragma once

// The home folder a showcase pretends to run in, so that pictures show the paths a person
// sees (~/Documents/Velto) rather than temporary folders. Run the showcase with
// `--home /home/alex` inside a private mount namespace, e.g.
//   unshare -m sh -c 'mount -t tmpfs tmpfs /home && HOME=/home/alex showcase ... --home /home/alex'
// so that nothing lands in a real home.

#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::app::showcase {

// The folder after `--home`, if given.
inline std::optional<std::filesystem::path> homeArgument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0) return std::filesystem::path(argv[i + 1]);
    }
    return std::nullopt;
}

// The default workspace under `home`, holding the prompts that ship.
inline std::filesystem::path defaultWorkspace(const std::filesystem::path& home) {
    const std::filesystem::path workspace = home / "Documents" / "Velto";
    std::filesystem::create_directories(workspace);
    std::filesystem::copy(VELTO_SOURCE_PROMPTS, workspace,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
    return workspace;
}

// Captures the screen around `window` into `output` with ImageMagick's `import`, so that a
// window manager's frame shows too (in the screen's pixels, also when Qt scales the window by
// QT_SCALE_FACTOR). True when the picture was written.
inline bool captureFramed(const QWidget& window, const std::string& output) {
    const qreal scale = window.devicePixelRatioF();
    const QRectF logical = window.frameGeometry();
    const QRect frame(QPointF(logical.topLeft() * scale).toPoint(), QSizeF(logical.size() * scale).toSize());
    const QString crop =
        QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y());
    return QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                        QStringLiteral("-crop"), crop, QStringLiteral("+repage"),
                                                        QString::fromStdString(output)}) == 0;
}

}  // namespace velto::app::showcase
