#pragma once
// The cells of a row stream by column name, for rows whose columns come from
// tables the hall does not own. A column the rows lack reads as 0 or empty
// and is logged once per statement (at a bounded rate), so a changed table
// costs its values, never the process.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "brenlox2/database_wrapper.h"

class RowCells {
public:
    // The columns the statement selects; op names it in the log line.
    RowCells(const brenlox2::IRowStream& rows, const char* op, std::initializer_list<const char*> columns);

    // Walks the rows of a statement, handing read the cells of each; false
    // when the statement or the walk failed.
    template <class ReadRow>
    static bool Walk(std::unique_ptr<brenlox2::IRowStream> rows, const char* op,
                     std::initializer_list<const char*> columns, ReadRow read) {
        if (!rows) return false;
        const RowCells cells(*rows, op, columns);
        while (rows->Next()) read(cells);
        return !rows->Failed();
    }

    // Cells of the stream's current row.
    std::string Text(const char* column) const;
    int64_t Long(const char* column) const;
    double Double(const char* column) const;

private:
    const brenlox2::IRowStream& rows_;
};
