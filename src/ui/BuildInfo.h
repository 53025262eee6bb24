#pragma once

// The program's version and the build it came from (commit and day), as Help › About
// names them. Kept in one generated file so that a new commit rebuilds only that file.
namespace BuildInfo {
const char* version();
const char* build();
}
