#pragma once
// Types shared by a connection and its owners: the connection states, the
// library's result constants and the observer callbacks.
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>

#include "brenlox2/NativeStream.h"

namespace brenlox2 {

class TcpHandler;

enum SocketStatus : int32_t {
    NORMAL = 0,       // created, never connected
    CONNECTING = 1,   // asynchronous connect under way
    CONNECTED = 2,    // reading; sends accepted
    DELAY_CLOSE = 3,  // shutdown requested, waiting for the read side to end
    CLOSED = 4,
};

namespace error_code {
constexpr int32_t ERROR_SUCCESS_0 = 0;
constexpr int32_t ERROR_UNKNOW = -1;
constexpr int32_t ERROR_INVALID_ARGUMENT = -2;
constexpr int32_t ERROR_LOGICAL_ERROR = -3;
constexpr int32_t ERROR_CALL_ONCE = -4;
constexpr int32_t ERROR_SOCKET_CONNECTED = -5;
constexpr int32_t ERROR_SOCKET_CLOSED = -6;
}  // namespace error_code

// Numeric value of the I/O library's error code: the system's error number for
// socket errors (111 refused, 104 reset), the library's own for its conditions
// (2 end of stream). 0 is success, or a close asked for by the program.
typedef int32_t ErrorCode;

// Observers may be empty. They run on the connection's I/O thread and may call
// back into the connection (Send, Close).
typedef std::function<int(TcpHandler*, const boost::shared_ptr<NativeStream>&)> MessageEventObserver;
typedef std::function<int(TcpHandler*, ErrorCode)> ConnectEventObserver;
typedef std::function<int(TcpHandler*, ErrorCode)> CloseEventObserver;

}  // namespace brenlox2
