#include "crypto/secret_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "crypto/base64.h"
#include "crypto/payload.h"
#include "platform/util.h"

namespace dorvane {

namespace {

// Associated data of a protected secret: a sealed change record can never pass for one.
constexpr std::string_view kSecretLabel = "dorvane-secret";
// How long a secret service may take to answer before the key file is used instead.
constexpr auto kSecretServiceWait = std::chrono::seconds(3);

struct StoreState {
  std::mutex mutex;
  std::optional<SecretStoreConfig> config;
  std::optional<SealingKey> master;
};

StoreState& state() {
  static StoreState s;
  return s;
}

const SecretSchema* master_key_schema() {
  static const SecretSchema schema = {
      "com.dorvane.app.MasterKey",
      SECRET_SCHEMA_NONE,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Without a session bus address GLib would try to launch a bus of its own; don't.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Runs one libsecret call with a cancellable that fires after kSecretServiceWait, so a bus that
// never answers costs seconds, not the D-Bus default of 25.
template <class F>
auto with_deadline(F&& call) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, kSecretServiceWait, [&] { return done; })) g_cancellable_cancel(cancellable);
  });
  auto result = call(cancellable);
  {
    std::lock_guard lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  g_object_unref(cancellable);
  return result;
}

// The key from the secret service: found, newly stored there, or nothing when no service answers.
std::optional<SealingKey> key_from_secret_service(const std::filesystem::path& data_dir) {
  const std::string folder = data_dir.string();
  GError* error = nullptr;
  gchar* found = with_deadline([&](GCancellable* c) {
    return secret_password_lookup_sync(master_key_schema(), c, &error, "application", "com.dorvane.app", "folder",
                                       folder.c_str(), nullptr);
  });
  if (error != nullptr) {
    g_error_free(error);
    return std::nullopt;
  }
  if (found != nullptr) {
    auto key = decode_workspace_key(found);
    secret_password_free(found);
    return key;  // a damaged entry is not replaced: secrets sealed with it would be lost
  }
  SealingKey key{};
  auto fresh = random_bytes(key.size());
  std::copy(fresh.begin(), fresh.end(), key.begin());
  std::string text = encode_workspace_key(key);
  gboolean stored = with_deadline([&](GCancellable* c) {
    return secret_password_store_sync(master_key_schema(), SECRET_COLLECTION_DEFAULT, "Dorvane master key",
                                      text.c_str(), c, &error, "application", "com.dorvane.app", "folder",
                                      folder.c_str(), nullptr);
  });
  if (error != nullptr) g_error_free(error);
  if (!stored) return std::nullopt;
  return key;
}

Result<SealingKey> read_key_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("Cannot read the secret key file");
  uint8_t buf[33];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n != 32) return fail("The secret key file is damaged");
  SealingKey key{};
  std::copy(buf, buf + 32, key.begin());
  return key;
}

// Creates the key file without ever exposing a partly written one: the key goes to a private
// temporary file that is then linked into place (link refuses to replace a file another process
// made meanwhile, whose key then wins).
Result<SealingKey> create_key_file(const std::filesystem::path& file) {
  std::filesystem::path tmp = file;
  tmp += ".tmp-" + new_uuid();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Cannot create the secret key file");
  SealingKey key{};
  auto fresh = random_bytes(key.size());
  std::copy(fresh.begin(), fresh.end(), key.begin());
  bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  bool linked = written && ::link(tmp.c_str(), file.c_str()) == 0;
  int link_errno = errno;
  ::unlink(tmp.c_str());
  if (linked) return key;
  if (written && link_errno == EEXIST) return read_key_file(file);
  return fail("Cannot create the secret key file");
}

Result<SealingKey> master_key_locked(StoreState& s) {
  if (s.master) return *s.master;
  if (!s.config) return fail("Secret store not configured");
  const auto file = secret_key_file(s.config->data_dir);
  std::error_code ec;
  // A key file, once made, stays the key: switching sources would strand the secrets sealed so far.
  if (std::filesystem::exists(file, ec)) {
    auto key = read_key_file(file);
    if (!key) return key;
    s.master = *key;
    return *key;
  }
  if (s.config->use_secret_service && session_bus_known()) {
    if (auto key = key_from_secret_service(s.config->data_dir)) {
      s.master = *key;
      return *key;
    }
  }
  auto key = create_key_file(file);
  if (!key) return key;
  s.master = *key;
  return *key;
}

Result<SealingKey> master_key() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return master_key_locked(s);
}

}  // namespace

std::filesystem::path secret_key_file(const std::filesystem::path& data_dir) { return data_dir / "secret.key"; }

void configure_secret_store(SecretStoreConfig config) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.config = std::move(config);
  s.master.reset();
}

bool is_protected(std::string_view stored) { return stored.substr(0, kProtectedMarker.size()) == kProtectedMarker; }

Result<std::string> protect(std::string_view secret) {
  auto key = master_key();
  if (!key) return key.take_error();
  auto sealed = seal_payload(*key, as_bytes(secret), as_bytes(kSecretLabel));
  if (!sealed) return sealed.take_error();
  return std::string(kProtectedMarker) + base64_encode(*sealed);
}

Result<std::string> unprotect(std::string_view stored) {
  if (!is_protected(stored)) return fail("Not a protected value");
  auto bytes = base64_decode(stored.substr(kProtectedMarker.size()));
  if (!bytes) return fail("Protected value is damaged");
  auto key = master_key();
  if (!key) return key.take_error();
  auto plain = open_payload(*key, *bytes, as_bytes(kSecretLabel));
  if (!plain) return fail("Protected value cannot be opened with this user's key");
  return std::string(plain->begin(), plain->end());
}

}  // namespace dorvane
