/*
 * Reads single cells of a query result by row and column name, giving a default where the column
 * cannot be read. The three readers differ only in the type, the default and the small lambda they
 * hand to CellOr, which makes the call and deals with its failure. There a std::logic_error turns
 * into the default and a throttled log line; an exception of another kind goes on to the caller.
 */
#include "row_cells.h"

#include <glog/logging.h>

#include <stdexcept>

#include "brenlox2/log_throttle.h"

namespace {

// Each reader passes a lambda of its own type, so each gets its own instance of this template and
// with it its own static throttle, shared by all columns and operations read through that reader.
template <class T, class Read>
T CellOr(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column, const char* op,
         T dflt, Read read) {
    try {
        return read(result, row, column);
    } catch (const std::logic_error&) {
        // Worth a line, but a client asking again and again must not flood
        // the log.
        static brenlox2::LogThrottle missing_log;
        // Filled by Allow with the number of lines held back; at 0 the message leaves out its
        // tail.
        int64_t suppressed = 0;
        if (missing_log.Allow(&suppressed)) {
            LOG(ERROR) << "(ERROR) " << op << "|missing column " << column << ", read as empty"
                       << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : "");
        }
        return dflt;
    }
}

}  // namespace

int64_t RowLong(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column,
                const char* op) {
    return CellOr<int64_t>(result, row, column, op, 0,
                           [](const brenlox2::IQueryResult& r, std::size_t i, const std::string& c) {
                               return static_cast<int64_t>(r.GetItemLong(i, c));
                           });
}

double RowDouble(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column,
                 const char* op) {
    return CellOr<double>(result, row, column, op, 0.0,
                          [](const brenlox2::IQueryResult& r, std::size_t i, const std::string& c) {
                              return r.GetItemDouble(i, c);
                          });
}

std::string RowString(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column,
                      const char* op) {
    return CellOr<std::string>(result, row, column, op, std::string(),
                               [](const brenlox2::IQueryResult& r, std::size_t i, const std::string& c) {
                                   return r.GetItemString(i, c);
                               });
}
