/*
 * Reads cells by column name, looking the index up in the stream at each call, and gives 0 or an
 * empty string where the rows lack the column. Both constructors report the missing names in one
 * line when the reader is made. The stream is held by reference and must outlive the reader.
 */
#include "RowCells.h"

#include <glog/logging.h>

#include "brenlox2/log_throttle.h"

RowCells::RowCells(const brenlox2::IRowStream& rows, const char* op,
                   std::initializer_list<const char*> columns)
    : rows_(rows) {
    LogMissing(op, columns);
}

RowCells::RowCells(const brenlox2::IRowStream& rows, const char* op, const std::vector<std::string>& columns)
    : rows_(rows) {
    LogMissing(op, columns);
}

template <class Names>
void RowCells::LogMissing(const char* op, const Names& columns) {
    std::string missing;
    for (const auto& column : columns) {
        if (rows_.Column(column) < 0) missing += std::string(missing.empty() ? "" : ",") + column;
    }
    if (missing.empty()) return;
    // A static in a template exists once per instantiation, so the two constructors' list types
    // are throttled apart.
    static brenlox2::LogThrottle throttle;
    int64_t suppressed = 0;
    if (throttle.Allow(&suppressed)) {
        LOG(ERROR) << "(ERROR) " << op << "|missing columns read as 0 or empty:" << missing
                   << (suppressed > 0 ? " (" + std::to_string(suppressed) + " more not logged)" : "");
    }
}

std::string RowCells::Text(const char* column) const {
    const int at = rows_.Column(column);
    return at < 0 ? std::string() : rows_.GetString(at);
}

int64_t RowCells::Long(const char* column) const {
    const int at = rows_.Column(column);
    return at < 0 ? 0 : rows_.GetLong(at);
}

bool RowCells::Has(const char* column) const { return rows_.Column(column) >= 0; }

double RowCells::Double(const char* column) const {
    const int at = rows_.Column(column);
    return at < 0 ? 0.0 : rows_.GetDouble(at);
}
