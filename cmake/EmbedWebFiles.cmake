# Run as a script (cmake -P) at build time: writes OUTPUT, a C++ file holding every file under
# SITE_DIR as a byte array with its path and content type, looked up by web::findStaticFile.
# The served set is exactly this list: no path from a request ever reaches the file system.
file(GLOB_RECURSE site_files RELATIVE "${SITE_DIR}" "${SITE_DIR}/*")
list(SORT site_files)
set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS site_files)
    file(READ "${SITE_DIR}/${name}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(([^,]+,){24})" "\\1\n" bytes "${bytes}")
    get_filename_component(extension "${name}" LAST_EXT)
    if(extension STREQUAL ".html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL ".css")
        set(type "text/css; charset=utf-8")
    elseif(extension STREQUAL ".js")
        set(type "text/javascript; charset=utf-8")
    elseif(extension STREQUAL ".svg")
        set(type "image/svg+xml")
    elseif(extension STREQUAL ".png")
        set(type "image/png")
    else()
        set(type "application/octet-stream")
    endif()
    string(APPEND arrays "const unsigned char file${index}[] = {\n${bytes}\n0 };\n")
    string(APPEND entries "    { \"/${name}\", \"${type}\", file${index}, ${size} },\n")
    math(EXPR index "${index} + 1")
endforeach()
set(content "// Generated at build time from web/site: the page's files, compiled in.
#include \"web/StaticFiles.h\"

#include <cstring>

namespace web
{
namespace
{
${arrays}
const StaticFile files[] = {
${entries}};
} // namespace

const StaticFile* findStaticFile (const std::string& path)
{
    for (const auto& file : files)
        if (path == file.path)
            return &file;
    return nullptr;
}
} // namespace web
")
# Only a changed file is rewritten, so an unchanged site compiles nothing again.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL content)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
