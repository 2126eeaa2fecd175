#pragma once
// Sends kept back instead of made: while a hold is on, what the gateway
// connector and the logger client would send is kept, in call order, as calls
// to make later. Release ends the hold and makes them in that order; Drop ends
// it and forgets them. So work whose answer may still be thrown away (a read
// served beside a waiting request, which may be cut and run again) lets
// nothing leave until it is known to stand. One hold at a time, and only for
// the thread that began it: another's sends meanwhile go out (the loop
// thread's, while the held work is parked at a wait).
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

class HeldSends {
public:
    // Called before each send is kept, with its bytes; it may throw to refuse
    // the send, which leaves the hold as it was.
    using Check = std::function<void(std::size_t bytes)>;

    void Begin(Check check);
    // Whether the calling thread's sends are held.
    bool Holding() const { return holding_ && holder_ == std::this_thread::get_id(); }
    // Keeps a send of the given bytes (what it puts on the links).
    void Keep(std::size_t bytes, std::function<void()> send);
    std::size_t Bytes() const { return bytes_; }
    // Ends the hold and makes the kept sends, in order.
    void Release();
    // Ends the hold and forgets the kept sends.
    void Drop();

private:
    bool holding_ = false;
    std::thread::id holder_;
    Check check_;
    std::vector<std::function<void()> > kept_;
    std::size_t bytes_ = 0;
};
