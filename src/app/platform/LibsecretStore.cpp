#include "app/platform/LibsecretStore.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "veltokit/foundation/Text.hpp"

// Only the SecretService calls are used, never secret_password_*: those go through
// libsecret's backend choice, which SECRET_BACKEND=file (or a sandbox) turns into a
// keyring file in the home folder. Secrets reach the Secret Service or nowhere.

namespace velto::app {

namespace {

// libsecret, with GIO and GObject below it, takes a few milliseconds of the start to load
// and bind: it is loaded at the first keyring call, which runs on the keyring's own thread.
struct Libsecret {
    decltype(&secret_service_get_sync) serviceGet;
    decltype(&secret_service_lookup_sync) lookup;
    decltype(&secret_service_store_sync) store;
    decltype(&secret_service_search_sync) search;
    decltype(&secret_item_delete_sync) deleteItem;
    decltype(&secret_value_new) valueNew;
    decltype(&secret_value_get) valueGet;
    decltype(&secret_value_unref) valueUnref;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_dbus_error_strip_remote_error) stripRemoteError;
    decltype(&g_dbus_error_get_remote_error) remoteErrorName;
};

struct LoadedLibsecret {
    std::optional<Libsecret> functions;
    std::string error;
};

LoadedLibsecret loadLibsecret() {
    constexpr const char* name = "libsecret-1.so.0";
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return {std::nullopt, why ? why : std::string(name) + " could not be loaded"};
    }
    Libsecret functions{};
    std::string missing;
    // Looked up in libsecret and the libraries it loaded (GIO, GObject).
    const auto bind = [&](auto& function, const char* symbol) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, symbol));
        if (!function && missing.empty()) missing = symbol;
    };
    bind(functions.serviceGet, "secret_service_get_sync");
    bind(functions.lookup, "secret_service_lookup_sync");
    bind(functions.store, "secret_service_store_sync");
    bind(functions.search, "secret_service_search_sync");
    bind(functions.deleteItem, "secret_item_delete_sync");
    bind(functions.valueNew, "secret_value_new");
    bind(functions.valueGet, "secret_value_get");
    bind(functions.valueUnref, "secret_value_unref");
    bind(functions.objectUnref, "g_object_unref");
    bind(functions.stripRemoteError, "g_dbus_error_strip_remote_error");
    bind(functions.remoteErrorName, "g_dbus_error_get_remote_error");
    if (!missing.empty()) return {std::nullopt, std::string(name) + " has no " + missing};
    return {functions, {}};
}

const LoadedLibsecret& loaded() {
    static const LoadedLibsecret library = loadLibsecret();
    return library;
}

// The library, or none when it cannot be loaded: then nothing is stored or found.
const Libsecret* libsecret() {
    const auto& library = loaded().functions;
    return library ? &*library : nullptr;
}

const Libsecret& libsecretOrThrow() {
    if (const Libsecret* library = libsecret()) return *library;
    throw KeychainError::unhandledStatus(-1, loaded().error);
}

template <auto release>
struct Releaser {
    void operator()(auto* pointer) const { release(pointer); }
};
using ErrorPtr = std::unique_ptr<GError, Releaser<g_error_free>>;
using AttributesPtr = std::unique_ptr<GHashTable, Releaser<g_hash_table_unref>>;

struct ObjectRelease {
    void operator()(gpointer object) const { libsecret()->objectUnref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectRelease>;

struct ValueRelease {
    void operator()(SecretValue* value) const { libsecret()->valueUnref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueRelease>;

struct ItemsRelease {
    void operator()(GList* items) const {
        for (GList* item = items; item != nullptr; item = item->next) libsecret()->objectUnref(item->data);
        g_list_free(items);
    }
};
using ItemsPtr = std::unique_ptr<GList, ItemsRelease>;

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
    if (const Libsecret* library = libsecret()) library->stripRemoteError(error.get());
    throw KeychainError::unhandledStatus(error->code, error->message ? error->message : "");
}

ServicePtr service(const Libsecret& library, SecretServiceFlags flags, GError** error) {
    return ServicePtr(library.serviceGet(flags, nullptr, error));
}

// Whether the bus said that nobody provides the Secret Service (no keyring daemon runs and
// none can be started), as opposed to a keyring that is there and failed.
bool noSecretService(const Libsecret& library, const GError* error) {
    const std::unique_ptr<gchar, Releaser<g_free>> name(library.remoteErrorName(error));
    if (!name) return false;
    const std::string_view text(name.get());
    return text == "org.freedesktop.DBus.Error.ServiceUnknown" || text == "org.freedesktop.DBus.Error.NameHasNoOwner";
}

}  // namespace

std::optional<std::string> LibsecretStore::read(std::string_view serviceName, std::string_view account) {
    const Libsecret* library = libsecret();
    if (!library) return std::nullopt;
    GError* raw = nullptr;
    const ServicePtr secrets = service(*library, SECRET_SERVICE_NONE, &raw);
    if (!secrets) {
        g_clear_error(&raw);
        return std::nullopt;
    }
    const AttributesPtr attributes = attributesFor(serviceName, account);
    const ValuePtr value(library->lookup(secrets.get(), schema(), attributes.get(), nullptr, &raw));
    g_clear_error(&raw);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = library->valueGet(value.get(), &length);
    std::string secret(bytes, length);
    if (!text::isValidUtf8(secret)) return std::nullopt;
    return secret;
}

SecretLookup LibsecretStore::lookup(std::string_view serviceName, std::string_view account) {
    using Outcome = SecretLookup::Outcome;
    const Libsecret* library = libsecret();
    if (!library) return {Outcome::noKeyring, {}};
    GError* raw = nullptr;
    // Fails only without a session bus.
    const ServicePtr secrets = service(*library, SECRET_SERVICE_NONE, &raw);
    if (!secrets) {
        g_clear_error(&raw);
        return {Outcome::noKeyring, {}};
    }
    const AttributesPtr attributes = attributesFor(serviceName, account);
    // Asks for an unlock when the item is locked.
    const ValuePtr value(library->lookup(secrets.get(), schema(), attributes.get(), nullptr, &raw));
    if (raw) {
        const bool missing = noSecretService(*library, raw);
        g_clear_error(&raw);
        return {missing ? Outcome::noKeyring : Outcome::unreadable, {}};
    }
    if (value) {
        gsize length = 0;
        const gchar* bytes = library->valueGet(value.get(), &length);
        std::string secret(bytes, length);
        if (!text::isValidUtf8(secret)) return {Outcome::unreadable, {}};
        return {Outcome::found, std::move(secret)};
    }
    // Nothing and no error: no item, or one that stayed locked because the unlock prompt
    // was dismissed. A search that unlocks nothing tells them apart.
    const ItemsPtr items(library->search(secrets.get(), schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &raw));
    if (raw) {
        g_clear_error(&raw);
        return {Outcome::unreadable, {}};
    }
    return {items ? Outcome::locked : Outcome::absent, {}};
}

void LibsecretStore::save(std::string_view text, std::string_view serviceName, std::string_view account) {
    const Libsecret& library = libsecretOrThrow();
    GError* raw = nullptr;
    const ServicePtr secrets = service(library, SECRET_SERVICE_OPEN_SESSION, &raw);
    if (!secrets) fail(raw);
    const AttributesPtr attributes = attributesFor(serviceName, account);
    const ValuePtr value(library.valueNew(text.data(), static_cast<gssize>(text.size()), "text/plain"));
    const std::string label = "Velto: " + std::string(account);
    // Stored with "replace", which gives the new secret to the item that has these
    // attributes. No schema here: it would add an "xdg:schema" attribute, and an item that
    // another client (secret-tool, an older version) stored without it would stay beside
    // the new one and could still be the one a read finds.
    if (!library.store(secrets.get(), nullptr, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                       nullptr, &raw)) {
        fail(raw);
    }
}

void LibsecretStore::remove(std::string_view serviceName, std::string_view account) {
    const Libsecret& library = libsecretOrThrow();
    GError* raw = nullptr;
    const ServicePtr secrets = service(library, SECRET_SERVICE_NONE, &raw);
    if (!secrets) fail(raw);
    const AttributesPtr attributes = attributesFor(serviceName, account);
    // secret_service_clear skips locked items and still reports success; searching with
    // SECRET_SEARCH_UNLOCK asks for the unlock first, so a locked item is deleted or the
    // removal fails.
    const ItemsPtr items(library.search(
        secrets.get(), schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &raw));
    if (raw) fail(raw);
    for (GList* item = items.get(); item != nullptr; item = item->next) {
        if (!library.deleteItem(static_cast<SecretItem*>(item->data), nullptr, &raw)) fail(raw);
    }
}

}  // namespace velto::app
