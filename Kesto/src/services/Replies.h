#pragma once
// What every reply to a player goes through: the send, the error notice, the
// text notice, and keeping a reply that lists rows within one frame.
#include <google/protobuf/message.h>

#include <cstddef>
#include <string>

class Replies {
public:
    Replies() = delete;

    // Sends a message to one player through the gateways.
    static void SendToClient(int cmd, int client_id, google::protobuf::Message* ack);
    // The error notification (325) to one player.
    static void SendErrorToClient(int mid, int err, const std::string& err_msg);
    // Pushes a text notice (313) to one player: type 1 a dialog, 2 a tip;
    // transcode converts a GBK text to UTF-8.
    static void SendNotice(int mid, int type, const std::string& text, bool transcode);

    // The largest body of a reply to one player.
    static std::size_t ClientBodyLimit();
    // Whether a reply still fits one frame to a player.
    static bool FitsClientFrame(const google::protobuf::Message& reply);
    // Drops the last elements of the reply's repeated message field until it
    // fits one frame to mid, with an ERROR line. False when it does not fit
    // even without any of them (it then keeps none).
    static bool CutToFit(google::protobuf::Message* reply, const char* field, const char* handler, int mid);
    // The same, dropping only elements of [from, to), from its end: the lines
    // a reply lists for each of many rows go before its fixed ones.
    static bool CutToFit(google::protobuf::Message* reply, const char* field, int from, int to,
                         const char* handler, int mid);
    static void LogCutReply(const char* handler, int mid, std::size_t kept, std::size_t rows);
    // Adds an item to items (a repeated field of reply) for each of the rows
    // in turn, filled by fill(item, row), while the reply fits one frame to
    // mid; the first that does not fit ends it, with an ERROR line.
    template <class Items, class Fill>
    static void AddRowsThatFit(const google::protobuf::Message& reply, Items* items, std::size_t rows,
                               const char* handler, int mid, Fill fill) {
        RowsThatFit fit(reply);
        for (std::size_t i = 0; i < rows; ++i) {
            fill(items->Add(), i);
            if (!fit.Fits(items->Get(items->size() - 1))) {
                items->RemoveLast();
                LogCutReply(handler, mid, i, rows);
                return;
            }
        }
    }

private:
    // The size of a reply as items of one repeated field are added to it,
    // each counted once (not the whole reply again for each).
    class RowsThatFit {
    public:
        explicit RowsThatFit(const google::protobuf::Message& reply);
        // Whether the reply, with item just added last, still fits one frame
        // to a player. A step of a read beside a waiting request.
        bool Fits(const google::protobuf::Message& item);

    private:
        const google::protobuf::Message& reply_;
        std::size_t size_;       // of the reply before the item
        std::size_t tag_ = 0;    // of the field, once the first item is in
        bool first_ = true;
    };
};
