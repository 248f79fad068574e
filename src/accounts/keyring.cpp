#include "accounts/keyring.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "base/error.hpp"
#include "base/glib.hpp"

namespace corvelline::accounts::keyring {

namespace {

const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct UnrefValue {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, UnrefValue>;

// A store that cannot be reached (no session bus, no Secret Service on it,
// a locked collection) is told apart from one that answered with a failure.
[[noreturn]] void fail(const glib::ErrorOut& error) {
  std::string message = error ? error->message : "the request was dismissed";
  bool access = !error || error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  if (access) throw Error("Couldn't access platform secure storage: " + message);
  throw Error("Platform secure storage failure: " + message);
}

[[noreturn]] void no_entry() { throw Error("No matching entry found in secure storage"); }

// Held around every call into libsecret. Its synchronous calls share one
// service proxy and its D-Bus connection, and made from several threads at
// once they trip over one another's tasks (GIO reports a task returned
// twice); the calls of this process therefore go one at a time.
std::mutex& store_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

void set(const std::string& service, const std::string& user, const std::string& secret) {
  ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  std::string label = service + " password for " + user;
  glib::ErrorOut error;
  std::unique_lock one_call(store_lock());
  gboolean ok = secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                  nullptr, error.out(), "service", service.c_str(), "username",
                                                  user.c_str(), nullptr);
  one_call.unlock();
  if (!ok || error) fail(error);
}

std::string get(const std::string& service, const std::string& user) {
  glib::ErrorOut error;
  std::unique_lock one_call(store_lock());
  ValuePtr value(secret_password_lookup_binary_sync(&kSchema, nullptr, error.out(), "service", service.c_str(),
                                                    "username", user.c_str(), nullptr));
  one_call.unlock();
  if (error) fail(error);
  if (!value) no_entry();
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  if (!g_utf8_validate_len(data, length, nullptr)) throw Error("Data is not UTF-8 encoded");
  return std::string(data, length);
}

void remove(const std::string& service, const std::string& user) {
  glib::ErrorOut error;
  std::unique_lock one_call(store_lock());
  gboolean removed = secret_password_clear_sync(&kSchema, nullptr, error.out(), "service", service.c_str(),
                                                "username", user.c_str(), nullptr);
  one_call.unlock();
  if (error) fail(error);
  if (!removed) no_entry();
}

}  // namespace corvelline::accounts::keyring
