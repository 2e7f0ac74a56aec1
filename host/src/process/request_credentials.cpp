/*
 * Keeps one process-wide attacher behind a mutex and runs it on request headers, holding the lock
 * only to swap or copy the shared pointer.
 */
#include "process/request_credentials.h"

#include <memory>
#include <mutex>

namespace tessaron {

namespace {

std::mutex& attacher_lock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const RequestCredentialAttacher>& installed() {
  static std::shared_ptr<const RequestCredentialAttacher> attacher;
  return attacher;
}

}  // namespace

void set_request_credential_attacher(RequestCredentialAttacher attacher) {
  auto next = attacher ? std::make_shared<const RequestCredentialAttacher>(std::move(attacher)) : nullptr;
  std::lock_guard<std::mutex> guard(attacher_lock());
  installed() = std::move(next);
}

void attach_request_credentials(const std::string& url, RequestHeaders& headers) {
  // This copy keeps the attacher alive while it runs outside the lock, even if a replacement is
  // installed meanwhile.
  std::shared_ptr<const RequestCredentialAttacher> attacher;
  {
    std::lock_guard<std::mutex> guard(attacher_lock());
    attacher = installed();
  }
  if (attacher) (*attacher)(url, headers);
}

}  // namespace tessaron
