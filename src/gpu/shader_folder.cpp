// The shaders folder: files there replace the built-in files of the same name. Every file the table asks
// for is looked for in the folder, and what was found (or not found) is remembered with its stamp, so that
// a save, a new file or a removed one shows as a change.
#include "gpu/shader.h"
#include "embedded/embedded.h"
#include "platform/platform.h"
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

static const char SHADER_PREFIX[] = "shaders/";
enum { READ_ATTEMPTS = 4, FOLDER_PATH_SIZE = 1024 };

// One file of the folder as the last fill read it.
struct folder_file {
    std::string name;          // "shaders/kifs.frag"
    platform_file_stamp stamp; // before the read; PLATFORM_NO_STAMP when the folder had no such file
    bool found;
    std::string text;
};

static char folder[FOLDER_PATH_SIZE];
static std::list<folder_file> files;  // a list: the table points into the texts, which must not move

const char* shader_folder() { return folder; }

// The file's path inside the folder.
static std::string folder_path(const char* name)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + (name + sizeof SHADER_PREFIX - 1);
}

// Reads the file whole; a save still under way is read again while the stamp changes under the read.
static bool read_stable(const std::string& path, folder_file* f)
{
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        platform_file_stamp after;
        // Only a regular file is read, and opening it never waits (a FIFO saved in the folder is no source).
        long long in = platform_open_regular_file(path.c_str(), &f->stamp);
        if (in < 0) return false;
        f->text.clear();
        char buf[1 << 14];
        long long got;
        while ((got = platform_read_file(in, buf, sizeof buf)) > 0) f->text.append(buf, (size_t)got);
        platform_close_file(in);
        if (got < 0) return false;
        f->text = f->text.c_str();  // the text ends at a zero byte, as a built-in one does
        platform_stat_file(path.c_str(), &after);
        if (platform_same_stamp(f->stamp, after)) break;
    }
    return true;
}

static folder_file* remembered(const char* name)
{
    for (folder_file& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

const unsigned char* find_shader_file(const char* name, size_t* size)
{
    bool ours = std::strncmp(name, SHADER_PREFIX, sizeof SHADER_PREFIX - 1) == 0;
    if (!folder[0] || !ours) return find_embedded(name, size);
    folder_file* f = remembered(name);
    if (!f) {
        files.push_back(folder_file{name, PLATFORM_NO_STAMP, false, std::string()});
        f = &files.back();
        f->found = read_stable(folder_path(name), f);
        if (!f->found) f->stamp = PLATFORM_NO_STAMP;
    }
    if (!f->found) return find_embedded(name, size);
    if (size) *size = f->text.size();
    return (const unsigned char*)f->text.c_str();
}

bool shader_file_in_folder(const char* file)
{
    std::string name = std::string(SHADER_PREFIX) + file;
    folder_file* f = folder[0] ? remembered(name.c_str()) : nullptr;
    return f && f->found;
}

bool shader_folder_changed()
{
    if (!folder[0]) return false;
    for (const folder_file& f : files) {
        platform_file_stamp now;
        std::string path = folder_path(f.name.c_str());
        if (platform_stat_file(path.c_str(), &now) != 0 || now.kind == PLATFORM_FILE_FOLDER) now = PLATFORM_NO_STAMP;
        if (!platform_same_stamp(now, f.stamp)) return true;
    }
    return false;
}

void reload_shader_folder()
{
    std::list<folder_file> previous;
    previous.swap(files);  // the table points into these until it is filled again
    load_shader_sources();
}

void set_shader_folder(const char* dir)
{
    std::snprintf(folder, sizeof folder, "%s", dir ? dir : "");
    reload_shader_folder();
}
