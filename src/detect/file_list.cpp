// FileList and StringBuffer. Folders are numbered in creation order so that a walker that
// knows the folder it is in adds children without searching; names are compared through the
// interned pointers' texts. The reverse walk keeps one stack entry per open folder, each with
// two iterators stepping backwards through the folder's files and subfolders; whichever of the
// two next names is greater goes first.
#include "detect/file_list.h"

#include "core/logger.h"

#include <cstdlib>
#include <iterator>

namespace {

// Builds a tree of files and folders with shared name texts and walks it backwards. StringBuffer
// gives equal texts one pointer, and the tree's maps and sets order their names through it. Adding
// by path descends with walkFolders, which makes missing folders, while adding by number looks the
// folder up in the node vector. Nodes are appended and not removed, so folder numbers and DirNode
// pointers hold for the list's lifetime. The iterator keeps a stack of open folders: get_last_of
// opens the root, and next_in_current finds each following entry.
const ustring kTag("flist_debug");

} // namespace

// ---- StringBuffer ------------------------------------------------------------------------------

StringBuffer::StringBuffer() {
    // If the allocation fails, capacity stays 0 and the chunk counts as full; insert then tries to
    // add another one.
    chunk[0].data = static_cast<char*>(std::malloc(kFirstChunkBytes));
    if (chunk[0].data != nullptr) {
        chunk[0].capacity = kFirstChunkBytes;
    }
    used = 1;
}

// Frees the blocks that all handed-out String pointers refer to. An unallocated first chunk is
// harmless here, as free accepts null.
StringBuffer::~StringBuffer() {
    for (int i = 0; i < used; ++i) {
        std::free(chunk[i].data);
    }
}

int StringBuffer::insert(const char* text, String& out) {
    if (text == nullptr) {
        return -1;
    }
    // The caller's pointer is wrapped only for the look-up; what is returned is the stored copy,
    // so equal texts share one address.
    if (const auto it = dic.find(String{text}); it != dic.end()) {
        out = *it;
        return 0;
    }
    // The terminating NUL is counted and copied, since later comparisons run strcmp on the stored
    // text.
    const size_t n = std::strlen(text) + 1;
    Chunk* target = nullptr;
    // First fit: space left at the end of an older chunk is still used for shorter names.
    for (int i = 0; i < used; ++i) {
        if (chunk[i].capacity - chunk[i].offset >= n) {
            target = &chunk[i];
            break;
        }
    }
    if (target == nullptr) {
        if (used == kMaxChunks) {
            return -1;
        }
        const size_t previous = chunk[used - 1].capacity;
        // Doubles the last chunk, or takes twice the text when that chunk is smaller than the
        // text, so the new one fits it either way. After 512 bytes, a text of 20 gives 1024 and
        // one of 600 gives 1200.
        const size_t capacity = previous < n ? 2 * n : 2 * previous;
        char* data = static_cast<char*>(std::malloc(capacity));
        if (data == nullptr) {
            return -1;
        }
        // used grows only after the allocation succeeded, so a failure leaves the buffer as it
        // was.
        target = &chunk[used++];
        target->data = data;
        target->capacity = capacity;
        target->offset = 0;
    }
    char* copy = target->data + target->offset;
    std::memcpy(copy, text, n);
    target->offset += n;
    out = String{copy};
    // The set must hold the copy, not the caller's text: walkFolders passes a string that it
    // overwrites for the next component.
    dic.insert(out);
    return 0;
}

// Sums what is filled, not what is allocated; unused chunk tails do not count.
size_t StringBuffer::bytesUsed() const {
    size_t total = 0;
    for (int i = 0; i < used; ++i) {
        total += chunk[i].offset;
    }
    return total;
}

// ---- FileList: adding
// ----------------------------------------------------------------------------

FileList::FileList(StringBuffer& buffer) : buf(buffer) {
    auto r = std::make_unique<DirNode>();
    // The name must not stay null, because strcmp would read through it; a literal stands in when
    // interning fails.
    if (buf.insert("/", r->name) != 0) {
        r->name = String{""};
    }
    // The raw pointer is taken before the move, which leaves the node at the same address.
    root = r.get();
    node.push_back(std::move(r));
}

FileList::~FileList() = default;

FileList::DirNode* FileList::dirByNumber(int dir) {
    // A number this list never gave out is a caller bug; it fails like any other bad argument.
    if (dir < 0 || static_cast<size_t>(dir) >= node.size()) {
        ORV_LOG(Logger::L_ERR, kTag, "[ERROR] flist(%d): no folder number %d in this list\n", dir);
        return nullptr;
    }
    return node[static_cast<size_t>(dir)].get();
}

// Files and subfolders live in separate containers, so a name is checked against both: the folder
// map by count, the file set by the result of its insert. An existing file keeps its attributes.
// The name is interned before these checks, so a refused one still takes space in the buffer.
int FileList::AddFile(DirNode* dir, const char* name, const Attribute& attr) {
    if (dir == nullptr) {
        return -1;
    }
    FileNode f;
    if (buf.insert(name, f.name) != 0) {
        return -1;
    }
    if (dir->dir.count(f.name) != 0) {
        return -1;
    }
    f.attr = attr;
    return dir->file.insert(std::move(f)).second ? 0 : -1;
}

int FileList::AddDirectory(DirNode* dir, const char* name, const Attribute& attr) {
    if (dir == nullptr) {
        return -1;
    }
    auto d = std::make_unique<DirNode>();
    if (buf.insert(name, d->name) != 0) {
        return -1;
    }
    // FileNode orders by name only, so a probe with empty attributes finds a file of any
    // attributes.
    if (dir->dir.count(d->name) != 0 || dir->file.count(FileNode{d->name, {}}) != 0) {
        return -1;
    }
    d->parent = dir;
    d->attr = attr;
    d->attr.size = 0;
    // The parent's map stores a plain pointer, taken before ownership passes to the node vector.
    dir->dir.emplace(d->name, d.get());
    node.push_back(std::move(d));
    // The index of the node just appended is the folder's number.
    return static_cast<int>(node.size() - 1);
}

int FileList::AddFile(int dir, const char* name, const Attribute& attr) {
    return AddFile(dirByNumber(dir), name, attr);
}

int FileList::AddDirectory(int dir, const char* name, const Attribute& attr) {
    return AddDirectory(dirByNumber(dir), name, attr);
}

// Folders it creates have default attributes until AddDirectory is called on them. created may be
// null when the caller does not need the count.
FileList::DirNode* FileList::walkFolders(const char* path, size_t len, int* created,
                                         const char* what) {
    const bool debug = Logger::IsEnabled(Logger::L_DEBUG, kTag);
    DirNode* at = root;
    size_t pos = 0;
    std::string component;
    while (pos < len) {
        // Slashes only separate, so repeated, leading and trailing ones are skipped: '//a///b/'
        // reaches the same folder as 'a/b'. No name is special, '.' and '..' included.
        if (path[pos] == '/') {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < len && path[end] != '/') {
            ++end;
        }
        if (end - pos > kMaxNameBytes) {
            ORV_LOG(Logger::L_ERR, kTag, "[ERROR] flist(%d): path component over %zu bytes\n",
                    kMaxNameBytes);
            return nullptr;
        }
        component.assign(path + pos, end - pos);
        pos = end;
        String name;
        if (buf.insert(component.c_str(), name) != 0) {
            return nullptr;
        }
        // A file of this name blocks the descent; going on would give the folder a file and a
        // subfolder with the same name.
        if (at->file.count(FileNode{name, {}}) != 0) {
            return nullptr;
        }
        if (debug) {
            ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] flist(%d): %s '%s'\n", what, name.ptr);
        }
        if (const auto it = at->dir.find(name); it != at->dir.end()) {
            at = it->second;
            continue;
        }
        auto d = std::make_unique<DirNode>();
        d->name = name;
        d->parent = at;
        at->dir.emplace(name, d.get());
        at = d.get();
        node.push_back(std::move(d));
        if (created != nullptr) {
            ++*created;
        }
    }
    return at;
}

int FileList::AddFile(const char* path, const Attribute& attr) {
    if (path == nullptr) {
        return -1;
    }
    const size_t len = std::strlen(path);
    if (len > kMaxPathBytes || (len > 0 && path[len - 1] == '/') || len == 0) {
        return -1;
    }
    // Everything before the last slash is the parent path. Without a slash the parent is the root;
    // for '/x' the parent's length is 0 and walkFolders returns the root at once.
    const char* slash = std::strrchr(path, '/');
    DirNode* dir = root;
    const char* name = path;
    if (slash != nullptr) {
        dir = walkFolders(path, static_cast<size_t>(slash - path), nullptr, "searching parent");
        if (dir == nullptr) {
            return -1;
        }
        name = slash + 1;
    }
    // walkFolders checked only the parent's components, so the last one is measured here.
    if (std::strlen(name) > kMaxNameBytes) {
        return -1;
    }
    if (Logger::IsEnabled(Logger::L_DEBUG, kTag)) {
        ORV_LOG(Logger::L_DEBUG, kTag, "[DEBUG] flist(%d): adding file '%s'\n", name);
    }
    return AddFile(dir, name, attr);
}

// An existing folder gets the new attributes and the result is 0. An empty path acts like '/' and
// sets the root's.
int FileList::AddDirectory(const char* path, const Attribute& attr) {
    if (path == nullptr) {
        return -1;
    }
    const size_t len = std::strlen(path);
    if (len > kMaxPathBytes) {
        return -1;
    }
    int created = 0;
    DirNode* dir = walkFolders(path, len, &created, "adding directory");
    if (dir == nullptr) {
        return -1;
    }
    dir->attr = attr;
    dir->attr.size = 0;
    return created;
}

// The loose forms leave exec_bit false and recorded_at 0; callers that have those values must pass
// an Attribute.
int FileList::AddFile(int dir, const char* name, uint32_t mtime, uint64_t size,
                      const ustring& acl_hash) {
    return AddFile(dir, name, Attribute{mtime, size, acl_hash});
}

int FileList::AddFile(DirNode* dir, const char* name, uint32_t mtime, uint64_t size,
                      const ustring& acl_hash) {
    return AddFile(dir, name, Attribute{mtime, size, acl_hash});
}

int FileList::AddFile(const char* path, uint32_t mtime, uint64_t size, const ustring& acl_hash) {
    return AddFile(path, Attribute{mtime, size, acl_hash});
}

int FileList::AddDirectory(int dir, const char* name, uint32_t mtime, const ustring& acl_hash) {
    return AddDirectory(dir, name, Attribute{mtime, 0, acl_hash});
}

int FileList::AddDirectory(DirNode* dir, const char* name, uint32_t mtime,
                           const ustring& acl_hash) {
    return AddDirectory(dir, name, Attribute{mtime, 0, acl_hash});
}

int FileList::AddDirectory(const char* path, uint32_t mtime, const ustring& acl_hash) {
    return AddDirectory(path, Attribute{mtime, 0, acl_hash});
}

// ---- FileList: the reverse walk
// ------------------------------------------------------------------

FileList::reverse_iterator FileList::rbegin() const {
    reverse_iterator it;
    it.flist = this;
    it.get_last_of(root);
    return it;
}

// Must produce the same flist, cur, state and empty stack as setEnd, since operator== compares
// these.
FileList::reverse_iterator FileList::rend() const {
    reverse_iterator it;
    it.flist = this;
    it.cur = root;
    it.state = reverse_iterator::PRINT_ME;
    return it;
}

bool FileList::reverse_iterator::operator==(const reverse_iterator& other) const {
    // Stack sizes are compared before back() is used, and a PRINT_FILE position has at least one
    // stack entry.
    if (flist != other.flist || cur != other.cur || state != other.state ||
        stack.size() != other.stack.size()) {
        return false;
    }
    // Two positions on different files of one folder are different positions.
    return state != PRINT_FILE || stack.back().file_it == other.stack.back().file_it;
}

void FileList::reverse_iterator::setEnd() {
    stack.clear();
    cur = flist->root;
    state = PRINT_ME;
    ent = Entry();
    dirpath.clear();
}

void FileList::reverse_iterator::get_last_of(const DirNode* x) {
    stack_entry e;
    e.node = x;
    // Both iterators start at the end because the walk steps them backwards.
    e.file_it = x->file.end();
    e.dir_it = x->dir.end();
    if (x != flist->root) {
        dirpath += '/';
        dirpath += x->name.ptr;
    }
    // Recorded after the name is appended, so that cutting dirpath to this length later restores
    // this folder's path.
    e.path_length = dirpath.size();
    stack.push_back(e);
    cur = x;
    next_in_current();
}

void FileList::reverse_iterator::next_in_current() {
    // Iterative descent: each pass either settles on an entry or enters a subfolder.
    for (;;) {
        stack_entry& top = stack.back();
        const bool has_file = top.file_it != top.node->file.begin();
        const bool has_dir = top.dir_it != top.node->dir.begin();
        bool take_file = false;
        if (has_file && has_dir) {
            // The two names cannot be equal, as adding refuses a name the folder already holds.
            // With files a and c and a subfolder b, the order is c, the contents of b, b, a.
            take_file =
                std::strcmp(std::prev(top.file_it)->name.ptr, std::prev(top.dir_it)->first.ptr) > 0;
        } else {
            take_file = has_file;
        }
        if (take_file) {
            --top.file_it;
            state = PRINT_FILE;
            ent.flag = 0;
            ent.path = dirpath + "/" + top.file_it->name.ptr;
            ent.attr = top.file_it->attr;
            return;
        }
        if (has_dir) {
            // Stepped before the descent, so the walk does not enter this subfolder again when it
            // returns.
            --top.dir_it;
            const DirNode* child = top.dir_it->second;
            stack_entry e;
            e.node = child;
            e.file_it = child->file.end();
            e.dir_it = child->dir.end();
            dirpath += '/';
            dirpath += child->name.ptr;
            e.path_length = dirpath.size();
            // May reallocate the stack and leave top dangling; top is not used after this, and the
            // next pass fetches it anew.
            stack.push_back(e);
            cur = child;
            continue;
        }
        // Nothing left in cur: cur itself is next, unless it is the root (the end).
        if (cur == flist->root) {
            setEnd();
            return;
        }
        // Reached only once all contents were shown, which puts each folder after what it holds.
        state = PRINT_ME;
        ent.flag = 1;
        ent.path = dirpath;
        ent.attr = cur->attr;
        return;
    }
}

FileList::reverse_iterator& FileList::reverse_iterator::operator++() {
    // Covers a default-constructed iterator too; stepping either one changes nothing.
    if (flist == nullptr || stack.empty()) {
        return *this; // at the end
    }
    if (state == PRINT_ME) {
        // cur is finished: back to its parent, whose subfolder iterator is already past it.
        stack.pop_back();
        cur = stack.back().node;
        // Drops the finished folder's name: '/a/b' is cut to 2 bytes, giving '/a'.
        dirpath.resize(stack.back().path_length);
        // A passing state: next_in_current replaces it with PRINT_FILE or PRINT_ME before the step
        // returns.
        state = PRINT_DIR;
    }
    next_in_current();
    return *this;
}
