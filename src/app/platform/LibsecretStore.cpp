#include "app/platform/LibsecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "veltokit/foundation/Text.hpp"

// Only the SecretService calls are used, never secret_password_*: those go through
// libsecret's backend choice, which SECRET_BACKEND=file (or a sandbox) turns into a
// keyring file in the home folder. Secrets reach the Secret Service or nowhere.

namespace velto::app {

namespace {

template <auto release>
struct Releaser {
    void operator()(auto* pointer) const { release(pointer); }
};
using ErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using ServicePtr = std::unique_ptr<SecretService, Releaser<g_object_unref>>;
using ValuePtr = std::unique_ptr<SecretValue, Releaser<secret_value_unref>>;
using AttributesPtr = std::unique_ptr<GHashTable, Releaser<g_hash_table_unref>>;

void freeItems(GList* items) { g_list_free_full(items, g_object_unref); }
using ItemsPtr = std::unique_ptr<GList, Releaser<freeItems>>;

// Items are found by "service" and "account" alone, whatever other attributes they carry.
const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema built{};
        built.name = "com.velto.app.Secret";
        built.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        built.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        built.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return &value;
}

AttributesPtr attributesFor(std::string_view service, std::string_view account) {
    AttributesPtr attributes(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
    g_hash_table_insert(attributes.get(), const_cast<char*>("service"),
                        g_strndup(service.data(), service.size()));
    g_hash_table_insert(attributes.get(), const_cast<char*>("account"),
                        g_strndup(account.data(), account.size()));
    return attributes;
}

// The error of a failed call: its GError code, with libsecret's message (a call that fails
// without saying why gives -1 and no message).
[[noreturn]] void fail(GError* raw) {
    const ErrorPtr error(raw);
    if (!error) throw KeychainError::unhandledStatus(-1);
    // Without the "GDBus.Error:<name>: " prefix that errors passed on from the bus carry.
    g_dbus_error_strip_remote_error(error.get());
    throw KeychainError::unhandledStatus(error->code, error->message ? error->message : "");
}

ServicePtr service(SecretServiceFlags flags, GError** error) {
    return ServicePtr(secret_service_get_sync(flags, nullptr, error));
}

}  // namespace

std::optional<std::string> LibsecretStore::read(std::string_view serviceName, std::string_view account) {
    GError* raw = nullptr;
    const ServicePtr secrets = service(SECRET_SERVICE_NONE, &raw);
    if (!secrets) {
        g_clear_error(&raw);
        return std::nullopt;
    }
    const AttributesPtr attributes = attributesFor(serviceName, account);
    const ValuePtr value(secret_service_lookup_sync(secrets.get(), schema(), attributes.get(), nullptr, &raw));
    g_clear_error(&raw);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes, length);
    if (!text::isValidUtf8(secret)) return std::nullopt;
    return secret;
}

void LibsecretStore::save(std::string_view text, std::string_view serviceName, std::string_view account) {
    GError* raw = nullptr;
    const ServicePtr secrets = service(SECRET_SERVICE_OPEN_SESSION, &raw);
    if (!secrets) fail(raw);
    const AttributesPtr attributes = attributesFor(serviceName, account);
    const ValuePtr value(secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const std::string label = "Velto: " + std::string(account);
    // Stored with "replace", which gives the new secret to the item that has these
    // attributes. No schema here: it would add an "xdg:schema" attribute, and an item that
    // another client (secret-tool, an older version) stored without it would stay beside
    // the new one and could still be the one a read finds.
    if (!secret_service_store_sync(secrets.get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), value.get(), nullptr, &raw)) {
        fail(raw);
    }
}

void LibsecretStore::remove(std::string_view serviceName, std::string_view account) {
    GError* raw = nullptr;
    const ServicePtr secrets = service(SECRET_SERVICE_NONE, &raw);
    if (!secrets) fail(raw);
    const AttributesPtr attributes = attributesFor(serviceName, account);
    // secret_service_clear skips locked items and still reports success; searching with
    // SECRET_SEARCH_UNLOCK asks for the unlock first, so a locked item is deleted or the
    // removal fails.
    const ItemsPtr items(secret_service_search_sync(
        secrets.get(), schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &raw));
    if (raw) fail(raw);
    for (GList* item = items.get(); item != nullptr; item = item->next) {
        if (!secret_item_delete_sync(static_cast<SecretItem*>(item->data), nullptr, &raw)) fail(raw);
    }
}

}  // namespace velto::app
