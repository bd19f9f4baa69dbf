/*
 * Every call appends one entry to the shared list under one mutex, so the list keeps the order in
 * which callers took the lock. Log text is converted from GB18030 to UTF-8 before it is stored.
 * disconnect also counts closes and wakes wait_closed; clear resets that count along with the
 * list.
 */
#include "support/transcript.h"

#include "system/code_page.h"

namespace gw::test {

void Transcript::log(const std::string& local_text) {
    std::lock_guard lock(mutex_);
    entries_.push_back("log: " + gb18030_to_utf8(local_text));
}

void Transcript::send(ClientId client, std::string bytes) {
    std::lock_guard lock(mutex_);
    entries_.push_back("send " + std::to_string(client) + ": " + bytes);
}

void Transcript::disconnect(ClientId client) {
    std::lock_guard lock(mutex_);
    entries_.push_back("close " + std::to_string(client));
    ++closed_;
    changed_.notify_all();
}

std::vector<std::string> Transcript::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void Transcript::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    closed_ = 0;
}

bool Transcript::wait_closed(size_t n) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on every wake, so a clear() that zeroes the count keeps a
    // waiter waiting until enough new closes arrive.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return closed_ >= n; });
}

} // namespace gw::test
