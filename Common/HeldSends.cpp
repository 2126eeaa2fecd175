#include "HeldSends.h"

#include <utility>

void HeldSends::Begin(Check check) {
    Drop();
    check_ = std::move(check);
    holding_ = true;
    holder_ = std::this_thread::get_id();
}

void HeldSends::Keep(std::size_t bytes, std::function<void()> send) {
    if (check_) check_(bytes);
    kept_.push_back(std::move(send));
    bytes_ += bytes;
}

void HeldSends::Release() {
    // Made with the hold off, so that they go out rather than back in here.
    std::vector<std::function<void()> > kept;
    kept.swap(kept_);
    Drop();
    for (std::function<void()>& send : kept) send();
}

void HeldSends::Drop() {
    holding_ = false;
    check_ = nullptr;
    kept_.clear();
    bytes_ = 0;
}
