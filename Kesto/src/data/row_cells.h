#pragma once
// Cells of a query's rows by column name for results whose columns depend on
// the tables of a deployment: a column the result lacks reads as 0 (or
// empty) and is logged, at a bounded rate, with the reading operation's name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "brenlox2/database_wrapper.h"

int64_t RowLong(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column,
                const char* op);
double RowDouble(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column,
                 const char* op);
std::string RowString(const brenlox2::IQueryResult& result, std::size_t row, const std::string& column,
                      const char* op);
