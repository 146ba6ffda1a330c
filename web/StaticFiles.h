// The page's files as compiled into the programs (generated from web/site at build time).
#pragma once

#include <cstddef>
#include <string>

namespace web
{
struct StaticFile
{
    const char* path;            // "/index.html"
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

/** The compiled-in file at exactly this path, or null: requests never name a file on disk. */
const StaticFile* findStaticFile (const std::string& path);
} // namespace web
