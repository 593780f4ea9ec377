// FileList: a compact in-memory tree of files and folders; StringBuffer: the names it interns.
// Owned by one rescan or expansion; the StringBuffer must outlive every list interning into it.
// Not thread-safe, no lock: a list, its iterators and its buffer belong to one thread.
#pragma once

#include "core/ustring.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Interns NUL-terminated names in a few large blocks, so a name that occurs many times (in
// both lists of a rescan, or in many folders) is stored once. Texts are never freed singly.
class StringBuffer {
public:
    // One interned text; ordered byte-wise, as strcmp orders.
    struct String {
        const char* ptr = nullptr;
        bool operator<(const String& other) const { return std::strcmp(ptr, other.ptr) < 0; }
    };
    struct Chunk {
        size_t capacity = 0; // bytes
        size_t offset = 0;   // bytes used
        char* data = nullptr;
    };
    static constexpr int kMaxChunks = 32;
    static constexpr size_t kFirstChunkBytes = 512;

    StringBuffer();
    ~StringBuffer();
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;

    // out points to the one stored copy of text. 0, or -1 when every chunk is in use and none
    // has room (out unchanged).
    [[nodiscard]] int insert(const char* text, String& out);
    // Bytes taken by interned texts (NULs included): what sharing saves shows here.
    size_t bytesUsed() const;
    int chunksUsed() const { return used; }

private:
    std::set<String> dic;
    Chunk chunk[kMaxChunks];
    int used = 0;
};

class FileList {
public:
    using String = StringBuffer::String;

    struct Attribute {
        uint32_t mtime = 0; // seconds since 1970
        uint64_t size = 0;  // bytes; always 0 for a folder
        ustring acl_hash;
        bool exec_bit = false; // a file with an execute bit set
        // Database lists: the row's recordedAt (FileEventDB), 0 when unknown; disk lists: 0.
        uint32_t recorded_at = 0;
    };

    struct FileNode {
        String name;
        Attribute attr;
        bool operator<(const FileNode& other) const { return name < other.name; }
    };

    struct DirNode {
        String name; // "/" for the root
        DirNode* parent = nullptr;
        std::map<String, DirNode*> dir; // the nodes are owned by the list's `node` vector
        std::set<FileNode> file;
        Attribute attr;
    };

    // What the walk shows: a file (flag 0) or a folder (flag 1), with its path from the list's
    // root ("/a/x" for a file x in folder a).
    struct Entry {
        int flag = 0;
        ustring path;
        Attribute attr;
        bool is_dir() const { return flag == 1; }
        bool is_file() const { return flag == 0; }
    };

    // Walks the list as the exact reverse of a pre-order walk whose folders' contents (files and
    // subfolders together) come in ascending byte-wise name order: every folder after all it
    // holds, siblings in descending name order. The root itself is not shown.
    class reverse_iterator {
    public:
        enum State { PRINT_ME = 0, PRINT_DIR = 1, PRINT_FILE = 2 };

        reverse_iterator() = default;
        reverse_iterator& operator++();
        const Entry& operator*() const { return ent; }
        const Entry* operator->() const { return &ent; }
        bool operator==(const reverse_iterator& other) const;
        bool operator!=(const reverse_iterator& other) const { return !(*this == other); }

    private:
        friend class FileList;
        struct stack_entry {
            const DirNode* node = nullptr;
            std::set<FileNode>::const_iterator file_it;        // files before it are still to show
            std::map<String, DirNode*>::const_iterator dir_it; // likewise for subfolders
            size_t path_length = 0; // length of `dirpath` for this folder
        };
        // Pushes folder x and moves to the last entry at or below it.
        void get_last_of(const DirNode* x);
        // In folder cur, moves to the next entry still to show (or to cur itself).
        void next_in_current();
        void setEnd();

        const FileList* flist = nullptr;
        const DirNode* cur = nullptr;
        std::vector<stack_entry> stack;
        State state = PRINT_ME;
        Entry ent;
        std::string dirpath; // the folder path of cur ("" for the root)
    };

    explicit FileList(StringBuffer& buf);
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // Adds a file to folder number dir. 0, or -1 when dir is not a folder number of this list,
    // the name cannot be interned, or the folder already has a file or subfolder of that name.
    [[nodiscard]] int AddFile(int dir, const char* name, const Attribute& attr);
    // Adds a subfolder (its size is 0 whatever attr says) and returns its number; -1 as for
    // AddFile.
    [[nodiscard]] int AddDirectory(int dir, const char* name, const Attribute& attr);
    // Adds a file by its path from the root, creating missing folders on the way. 0 or -1 (a
    // path ending in "/", a file in the way, a path over kMaxPathBytes or a component over
    // kMaxNameBytes); folders created before a failure stay.
    [[nodiscard]] int AddFile(const char* path, const Attribute& attr);
    // Makes every folder of the path exist and sets the last one's attributes ("/" the
    // root's); the number of folders created, or -1 as for AddFile(path).
    [[nodiscard]] int AddDirectory(const char* path, const Attribute& attr);

    // The same with loose attributes.
    [[nodiscard]] int AddFile(int dir, const char* name, uint32_t mtime, uint64_t size,
                              const ustring& acl_hash);
    [[nodiscard]] int AddFile(DirNode* dir, const char* name, uint32_t mtime, uint64_t size,
                              const ustring& acl_hash);
    [[nodiscard]] int AddFile(const char* path, uint32_t mtime, uint64_t size,
                              const ustring& acl_hash);
    [[nodiscard]] int AddDirectory(int dir, const char* name, uint32_t mtime,
                                   const ustring& acl_hash);
    [[nodiscard]] int AddDirectory(DirNode* dir, const char* name, uint32_t mtime,
                                   const ustring& acl_hash);
    [[nodiscard]] int AddDirectory(const char* path, uint32_t mtime, const ustring& acl_hash);
    // The node forms that the number forms call.
    [[nodiscard]] int AddFile(DirNode* dir, const char* name, const Attribute& attr);
    [[nodiscard]] int AddDirectory(DirNode* dir, const char* name, const Attribute& attr);

    reverse_iterator rbegin() const;
    reverse_iterator rend() const;

    // Number of folders, the root included.
    size_t DirectoryCount() const { return node.size(); }
    const DirNode* Root() const { return root; }

    // Longest path and path component the path forms take; longer ones are refused.
    static constexpr size_t kMaxPathBytes = 4095;
    static constexpr size_t kMaxNameBytes = 1023;

private:
    // Descends from the root along the folder components of [path, path + len), creating
    // missing folders; *created counts them. The folder reached, or null on failure.
    DirNode* walkFolders(const char* path, size_t len, int* created, const char* what);
    DirNode* dirByNumber(int dir);

    StringBuffer& buf;
    DirNode* root = nullptr;
    std::vector<std::unique_ptr<DirNode>> node; // node[i] is folder number i; 0 is the root
};
