#pragma once
// Replies whose lists grow with the stored data are cut to what one frame to
// a player carries: whole items are dropped, so the reply always goes out and
// always parses.
#include <google/protobuf/message.h>
#include <google/protobuf/repeated_field.h>

#include <cstddef>

class ReplyBudget {
public:
    // The most body bytes a frame to one player carries, whatever the
    // routing head's ids.
    static std::size_t ClientBodyLimit();

    // Drops items of the list, from the end of [from, to) backwards, until
    // the reply takes at most limit bytes or the range is used up; the number
    // dropped.
    template <class Item>
    static int DropToFit(const google::protobuf::Message& reply,
                         google::protobuf::RepeatedPtrField<Item>* items, int from, int to,
                         std::size_t limit) {
        int dropped = 0;
        std::size_t size = reply.ByteSizeLong();
        while (size > limit && to > from) {
            // Drop enough items at once for the excess, then measure again:
            // an item's bytes in the list are its own, its length and its tag.
            std::size_t freed = 0;
            int first = to;
            while (first > from && freed < size - limit) {
                --first;
                freed += ItemBytes(items->Get(first).ByteSizeLong());
            }
            items->DeleteSubrange(first, to - first);
            dropped += to - first;
            to = first;
            size = reply.ByteSizeLong();
        }
        return dropped;
    }

private:
    // An upper bound of the bytes an item of this size takes in its list.
    static std::size_t ItemBytes(std::size_t item_size);
};
