#pragma once
// The cells of a row stream by column name, for rows whose columns come from
// tables the hall does not own. A column the rows lack reads as 0 or empty
// and is logged once per statement (at a bounded rate), so a changed table
// costs its values, never the process.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "brenlox2/database_wrapper.h"

class RowCells {
public:
    // The columns the statement selects; op names it in the log line.
    RowCells(const brenlox2::IRowStream& rows, const char* op, std::initializer_list<const char*> columns);
    // The same for columns named at run time.
    RowCells(const brenlox2::IRowStream& rows, const char* op, const std::vector<std::string>& columns);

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

    // The same for columns named at run time.
    template <class ReadRow>
    static bool Walk(std::unique_ptr<brenlox2::IRowStream> rows, const char* op,
                     const std::vector<std::string>& columns, ReadRow read) {
        if (!rows) return false;
        const RowCells cells(*rows, op, columns);
        while (rows->Next()) read(cells);
        return !rows->Failed();
    }

    // Cells of the stream's current row.
    std::string Text(const char* column) const;
    int64_t Long(const char* column) const;
    double Double(const char* column) const;
    // Whether the statement gives the column: for a reader that must not
    // take a missing one as 0.
    bool Has(const char* column) const;

private:
    // Logs the columns of the list the rows lack.
    template <class Names>
    void LogMissing(const char* op, const Names& columns);

    const brenlox2::IRowStream& rows_;
};
