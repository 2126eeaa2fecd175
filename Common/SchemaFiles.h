#pragma once
// The schema files registered in the generated descriptor pool: every
// generated file linked into the program registers itself before main runs,
// whether or not any code names its classes.
#include <string>
#include <vector>

// Their names in sorted order, the protobuf library's own files left out.
// Each one is built in the pool, so its imports resolve as well.
std::vector<std::string> RegisteredSchemaFiles();

// The same names separated by blanks, for the start-up log.
std::string RegisteredSchemaFilesText();
