/*
 * Reads, writes and removes credentials as libsecret items found by their service and account
 * attributes. Each of these calls puts a CallDeadline on its stack, passes that object's
 * cancellable to a blocking libsecret function and turns a GError into text through
 * describe_failure. The store keeps no state between calls but its time-out.
 */
#include "secure_storage/secret_service_store.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaron {

namespace {

// Items are matched by their attributes alone, so one saved under another schema name with the
// same service and account is found too. The null entry ends the attribute list.
const SecretSchema kSchema = {
    "com.ombra.ai.pro.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// Cancels the call it guards when the time-out passes first.
class CallDeadline {
 public:
  explicit CallDeadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
    watcher_ = std::thread([this, timeout] {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wake-ups and a call that finished before this thread began
      // to wait. The result is false only if done_ is still unset at the time-out.
      if (!done_cv_.wait_for(lock, timeout, [this] { return done_; })) {
        // Set before the cancel, so the caller that the cancel wakes already sees the deadline as
        // expired.
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  CallDeadline(const CallDeadline&) = delete;
  CallDeadline& operator=(const CallDeadline&) = delete;
  ~CallDeadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    // The watcher may still be inside g_cancellable_cancel, so the reference is dropped only after
    // the join.
    watcher_.join();
    g_object_unref(cancellable_);
  }

  GCancellable* cancellable() const { return cancellable_; }
  bool expired() const { return expired_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Atomic because describe_failure reads it without the mutex while the watcher may still be
  // running.
  std::atomic<bool> expired_ = false;
  std::thread watcher_;
};

// Takes ownership of the error and frees it once the text is built. With a time-out of 30000 the
// text says "within 30000 ms", even when the cancellation came from an earlier call.
std::string describe_failure(GError* error, const CallDeadline& deadline, std::chrono::milliseconds timeout) {
  std::string text;
  // A call that ours did not cancel was cancelled with the bus connection that an earlier, timed-out call had
  // begun to set up and that this one waited on: the service did not answer that one either.
  const bool cancelled = error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED;
  if (deadline.expired() || cancelled) {
    text = store_description::unreachable("the Secret Service did not answer within " +
                                          std::to_string(timeout.count()) + " ms");
  } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
    // No session bus, no Secret Service on it, or the connection broke.
    text = store_description::unreachable(error->message);
  } else {
    text = store_description::failure(error->message);
  }
  g_error_free(error);
  return text;
}

}  // namespace

Status<std::string> SecretServiceStore::open_entry(const std::string& entry_name) {
  // Only the name is checked; the service is not contacted, so an unreachable one shows at the
  // first read, write or remove.
  if (entry_name.empty()) return fail(store_description::failure("the entry name is empty"));
  return ok_unit();
}

Result<std::optional<std::string>, std::string> SecretServiceStore::read(const std::string& entry_name) {
  CallDeadline deadline(timeout_);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(&kSchema, deadline.cancellable(), &error, "service",
                                                          kCredentialService, "account", entry_name.c_str(), nullptr);
  if (error != nullptr) return fail(describe_failure(error, deadline, timeout_));
  // No value and no error means that no such entry exists: a success with an empty optional.
  if (value == nullptr) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // With an explicit length, a NUL byte inside the value also counts as invalid.
  if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    secret_value_unref(value);  // libsecret wipes its own copy
    return fail(std::string(store_description::kNotText));
  }
  // Copied by length before the unref, since the bytes belong to the value.
  std::optional<std::string> secret(std::in_place, bytes, length);
  secret_value_unref(value);
  return secret;
}

Status<std::string> SecretServiceStore::write(const std::string& entry_name, const std::string& secret) {
  CallDeadline deadline(timeout_);
  GError* error = nullptr;
  const std::string label = entry_name + "." + kCredentialService;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // An item with the same attributes is updated, so a second write replaces the first secret.
  secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                    deadline.cancellable(), &error, "service", kCredentialService, "account",
                                    entry_name.c_str(), nullptr);
  secret_value_unref(value);
  if (error != nullptr) return fail(describe_failure(error, deadline, timeout_));
  return ok_unit();
}

Status<std::string> SecretServiceStore::remove(const std::string& entry_name) {
  CallDeadline deadline(timeout_);
  GError* error = nullptr;
  // The returned flag is ignored, so removing an entry that does not exist succeeds.
  secret_password_clear_sync(&kSchema, deadline.cancellable(), &error, "service", kCredentialService, "account",
                             entry_name.c_str(), nullptr);
  if (error != nullptr) return fail(describe_failure(error, deadline, timeout_));
  return ok_unit();
}

// Built on first use with the default time-out and shared by all callers.
CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace tessaron
