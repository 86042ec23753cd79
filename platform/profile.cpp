/*
 * Keeps a private-profile file as its loaded bytes plus one offset per line, and records writes
 * beside them: edited_ holds new texts of loaded lines, each Section's Detail holds its added
 * lines and key index, and newHeaders_ holds the headers of sections added at the end. parse()
 * runs once after a successful load and builds starts_, sections_ and the indexes that every read
 * uses. Reads fold names, look them up, then take the text from added, edited_ or data_. text()
 * rebuilds the file section by section, copying untouched runs of bytes whole, and save() hands
 * the result to SaveWholeFile. Added lines are numbered with kAdded set, so loaded line numbers
 * never shift.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cstring>

#include "platform/cp1251.h"
#include "platform/file_io.h"

namespace vrt::platform {
namespace {

// Every byte up to 0x20, control characters included, counts as a blank; the unsigned cast keeps
// bytes from 0x80 up from counting as blanks.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The form names are compared in.
std::string fold(std::string_view name) { return cp1251::upper(trim(name)); }

// Control characters would end or split a line; they become blanks.
std::string clean(std::string_view text) {
    // Tab, CR and LF are below 0x20 too, so each becomes a space; no byte is removed, so the
    // length stays the same.
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

// "[name]" (the name up to the last ']', which only a comment may follow), else
// nullopt. So a key line such as "[A]=1" stays a key and cannot open a section.
std::optional<std::string_view> headerName(std::string_view line) {
    const std::string_view t = trim(line);
    // Example: "[Main] ; note" gives "Main"; "[A]=1" has "=1" after its last ']' and so is no
    // header; "[a]b]" gives "a]b".
    if (t.empty() || t.front() != '[') return std::nullopt;
    const size_t close = t.rfind(']');
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    const std::string_view after = trim(t.substr(close + 1));
    if (!after.empty() && after.front() != ';') return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// The key name of a key line, or empty for comments and other lines.
std::string_view keyName(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';') return {};
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    // A line whose text before '=' is blank, such as "=x", gets an empty key and so counts as no
    // key.
    return trim(t.substr(0, eq));
}

std::string valueOf(std::string_view line) {
    // Callers pass only key lines, so '=' is found. Example: k = "a b" gives a b; a lone '"' is
    // kept, since quotes are stripped only when both are present.
    const size_t eq = line.find('=');
    std::string_view v = trim(line.substr(eq + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

const std::vector<std::string>& ProfileFile::added(const Section& s) {
    // Sections without a Detail have no added lines; a static empty vector lets callers take a
    // reference either way.
    static const std::vector<std::string> none;
    return s.detail ? s.detail->added : none;
}

ProfileFile::Detail& ProfileFile::detail(Section& s) {
    // Created on first need, so sections without keys and repeated sections cost no maps.
    if (!s.detail) s.detail = std::make_unique<Detail>();
    return *s.detail;
}

// sections_[0] holds the lines before the first header, with header kNone, even for an empty
// profile.
ProfileFile::ProfileFile() { sections_.emplace_back(); }

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    sections_.emplace_back();
    // An empty path loads nothing, and save() later refuses it.
    if (path_.empty()) return;
    switch (ReadRegularFile(path_, data_, &notes_)) {
        case ReadResult::Read:
            existed_ = true;
            parse();
            break;
        // A missing file keeps crlf_ true, so the lines of a new file end in CRLF.
        case ReadResult::Missing:
            break;
        case ReadResult::Failed:
            // Partial contents are dropped so nothing half read is parsed, and readFailed_ makes
            // save() refuse.
            data_.clear();
            readFailed_ = true;
            break;
    }
}

void ProfileFile::parse() {
    const char* const bytes = data_.data();
    const size_t size = data_.size();
    // Counting each '\n' first sizes starts_ once: one start per line, one for a last line without
    // a line end, and the closing size. Example: "a\nb" has one '\n' and needs the starts 0, 2 and
    // 3.
    size_t lines = 0;
    for (const char* p = bytes; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(bytes + size - p))));
         ++p)
        ++lines;
    starts_.clear();
    starts_.reserve(lines + 2);

    bool styleKnown = false;
    bool indexing = false;  // only the first section of a name is ever read or written
    size_t pos = 0;
    while (pos < size) {
        const size_t lineNo = starts_.size();
        starts_.push_back(pos);
        const void* nl = std::memchr(bytes + pos, '\n', size - pos);
        size_t end = nl ? size_t(static_cast<const char*>(nl) - bytes) : size;
        const size_t next = nl ? end + 1 : size;
        // Only a '\r' before a '\n' is stripped; a last line without a '\n' keeps any trailing
        // '\r' in its text, as loadedText does too.
        if (nl && end > pos && bytes[end - 1] == '\r') --end;
        if (nl && !styleKnown) {
            // The style is that of the first line that has a '\n': CRLF when a '\r' was stripped.
            // Example: "A=1\r\n" gives end 3 and next 5, and 3 < 4.
            crlf_ = end < next - 1;
            styleKnown = true;
        }
        const std::string_view text(bytes + pos, end - pos);
        pos = next;
        if (const auto name = headerName(text)) {
            // A repeated section name keeps its first index, and indexing goes false, so the keys
            // of the repeat are never indexed.
            const auto [it, added] = sectionIndex_.try_emplace(fold(*name), sections_.size());
            indexing = added;
            sections_.push_back(Section{lineNo, lineNo + 1, lineNo + 1, nullptr});
            continue;
        }
        Section& s = sections_.back();
        // split ends up after the last non-blank line, so the blank lines closing a section lie in
        // [split, next header).
        if (!trim(text).empty()) s.split = lineNo + 1;
        // indexing starts false, so key lines before the first header are never indexed and read
        // cannot find them.
        if (!indexing) continue;
        const std::string_view key = keyName(text);
        // try_emplace keeps the first line of a repeated key.
        if (!key.empty()) detail(s).keyIndex.try_emplace(cp1251::upper(key), lineNo);
    }
    // This closing offset lets starts_[line + 1] bound every line, and lineCount() is
    // starts_.size() - 1.
    starts_.push_back(size);
}

size_t ProfileFile::loadedEnd(size_t section) const {
    // A new section owns no loaded lines; its first equals its split, so the range [split,
    // loadedEnd) is empty.
    if (isNew(sections_[section])) return sections_[section].first;
    const size_t next = section + 1;
    // New sections come after every loaded one, so a loaded section runs to the next loaded header
    // or to the end of the file.
    return next < sections_.size() && !isNew(sections_[next]) ? sections_[next].header : lineCount();
}

std::string_view ProfileFile::loadedText(size_t line) const {
    const size_t b = starts_[line];
    size_t e = starts_[line + 1];
    if (e > b && data_[e - 1] == '\n') {
        --e;
        if (e > b && data_[e - 1] == '\r') --e;
    }
    return std::string_view(data_).substr(b, e - b);
}

ProfileFile::Eol ProfileFile::loadedEol(size_t line) const {
    const size_t b = starts_[line], e = starts_[line + 1];
    // finalEol_ stays None until terminate() sets it, so an unterminated last line is put back as
    // it was.
    if (e == b || data_[e - 1] != '\n') return finalEol_;  // only the last line can lack one
    return e - b >= 2 && data_[e - 2] == '\r' ? Eol::CrLf : Eol::Lf;
}

std::string_view ProfileFile::lineText(const Section& s, size_t line) const {
    // Added lines exist only in sections that have a Detail, so s.detail is set here.
    if (line & kAdded) return s.detail->added[line & ~kAdded];
    // The emptiness check skips hashing when nothing was edited.
    if (!edited_.empty())
        if (const auto it = edited_.find(line); it != edited_.end()) return it->second;
    return loadedText(line);
}

std::string_view ProfileFile::headerText(const Section& s) const {
    return isNew(s) ? std::string_view(newHeaders_[s.header & ~kAdded]) : loadedText(s.header);
}

// The last loaded line gets a line end when something is put after it.
void ProfileFile::terminate(size_t loadedLine) {
    // Example: "[A]\nk=1" has no final '\n'; a new key in A calls terminate(1), which sets
    // finalEol_ to Lf, and text() then gives "[A]\nk=1\nnew=2\n".
    if (loadedLine + 1 == lineCount() && loadedEol(loadedLine) == Eol::None) finalEol_ = newEol();
}

std::optional<size_t> ProfileFile::findSection(std::string_view name) const {
    const auto it = sectionIndex_.find(fold(name));
    if (it == sectionIndex_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> ProfileFile::read(std::string_view section, std::string_view key) const {
    const auto s = findSection(section);
    if (!s) return std::nullopt;
    const Section& sec = sections_[*s];
    // A section without a Detail has no key lines.
    if (!sec.detail) return std::nullopt;
    const auto it = sec.detail->keyIndex.find(fold(key));
    if (it == sec.detail->keyIndex.end()) return std::nullopt;
    return valueOf(lineText(sec, it->second));
}

std::string ProfileFile::read(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto v = read(section, key);
    return v ? std::move(*v) : std::string(fallback);
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    const auto si = findSection(section);
    if (!si) return out;
    const Section& s = sections_[*si];
    if (!s.detail) return out;
    const auto& index = s.detail->keyIndex;
    out.reserve(index.size());
    const auto take = [&](size_t line) {
        const std::string_view name = keyName(lineText(s, line));
        if (name.empty()) return;
        const auto it = index.find(cp1251::upper(name));
        // Only the line that keyIndex holds is listed, so a repeated key appears once, spelt as on
        // its first line.
        if (it != index.end() && it->second == line) out.emplace_back(name);
    };
    // Lines from split on are blank and hold no key.
    for (size_t i = s.first; i < s.split; ++i) take(i);
    for (size_t i = 0; i < s.detail->added.size(); ++i) take(kAdded | i);
    return out;
}

std::vector<ProfileFile::Line> ProfileFile::sectionLines(std::string_view section) const {
    std::vector<Line> out;
    const auto si = findSection(section);
    if (!si) return out;
    const Section& s = sections_[*si];
    const auto take = [&](size_t line) {
        Line& l = out.emplace_back();
        l.text = lineText(s, line);
        l.key = keyName(l.text);
        // On lines that are no keys, value stays empty and holdsKey stays false.
        if (l.key.empty() || !s.detail) return;
        l.value = valueOf(l.text);
        const auto it = s.detail->keyIndex.find(fold(l.key));
        l.holdsKey = it != s.detail->keyIndex.end() && it->second == line;
    };
    // The blank lines after split are left out; blank lines inside the body are kept.
    for (size_t i = s.first; i < s.split; ++i) take(i);
    for (size_t i = 0; i < added(s).size(); ++i) take(kAdded | i);
    return out;
}

std::vector<std::string> ProfileFile::sections() const {
    std::vector<std::string> out;
    for (size_t i = 1; i < sections_.size(); ++i) {
        // Every header text parses: loaded headers were found by headerName, and new ones end with
        // ']'.
        const std::string_view name = *headerName(headerText(sections_[i]));
        const auto it = sectionIndex_.find(fold(name));
        // Only the section that the index holds is listed, so a repeated name appears once.
        if (it != sectionIndex_.end() && it->second == i) out.emplace_back(name);
    }
    return out;
}

bool ProfileFile::hasSection(std::string_view section) const { return findSection(section).has_value(); }

// A new section's header keeps the name as given, blanks included; it is
// matched without them like every other name.
size_t ProfileFile::sectionForWrite(const std::string& name) {
    // The index is taken before the push_back, which is where the new section lands.
    const auto [it, added] = sectionIndex_.try_emplace(fold(name), sections_.size());
    if (!added) return it->second;
    if (lineCount() > 0) terminate(lineCount() - 1);  // the file must end with a line end before anything is appended
    // A new section has no loaded lines: first and split are 0, and its header points into
    // newHeaders_.
    sections_.push_back(Section{kAdded | newHeaders_.size(), 0, 0, std::make_unique<Detail>()});
    newHeaders_.push_back("[" + name + "]");
    return it->second;
}

void ProfileFile::write(std::string_view section, std::string_view key, std::string_view value) {
    const std::string secName = clean(section);
    // The key is trimmed but the section name is not, so a new header keeps its blanks as given.
    std::string keyText(trim(clean(key)));
    if (trim(secName).empty() || keyText.empty()) return;

    Section& s = sections_[sectionForWrite(secName)];
    Detail& d = detail(s);
    std::string folded = cp1251::upper(keyText);
    if (const auto it = d.keyIndex.find(folded); it != d.keyIndex.end()) {
        const size_t line = it->second;
        // Example: "  Name = old" becomes "  Name =new"; the value is stored untrimmed, and read
        // trims it.
        std::string text(lineText(s, line));
        text.resize(text.find('=') + 1);  // keep the key as spelt, with its indentation
        text += clean(value);
        // Loaded lines are never changed in data_; their new text goes to edited_.
        if (line & kAdded) d.added[line & ~kAdded] = std::move(text);
        else edited_[line] = std::move(text);
        return;
    }
    // After the last non-blank line: blank lines closing the section stay last,
    // and no key line moves, so the index stays valid.
    if (d.added.empty()) terminate(s.split > s.first ? s.split - 1 : s.header);
    // Added lines are numbered kAdded | their place, so loaded line numbers never shift.
    d.keyIndex.emplace(std::move(folded), kAdded | d.added.size());
    d.added.push_back(keyText + "=" + clean(value));
}

void ProfileFile::replaceSection(std::string_view section,
                                 const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const auto& [key, value] : entries) {
        std::string keyText(trim(clean(key)));
        // Entries whose key trims to empty are dropped.
        if (!keyText.empty()) lines.push_back(keyText + "=" + clean(value));
    }
    replaceSectionLines(section, std::move(lines));
}

void ProfileFile::replaceSectionLines(std::string_view section, std::vector<std::string> lines) {
    const std::string secName = clean(section);
    if (trim(secName).empty()) return;
    Section& s = sections_[sectionForWrite(secName)];
    // This changes only a loaded header that is the file's last line and has no line end, so the
    // added lines start on a line of their own.
    if (!isNew(s)) terminate(s.header);
    Detail& d = detail(s);
    // Setting first to split drops the old body from text(): its bytes stay in data_, but only
    // [split, loadedEnd), the closing blank lines, is put back.
    s.first = s.split;
    d.added.clear();
    d.added.reserve(lines.size());
    d.keyIndex.clear();
    d.keyIndex.reserve(lines.size());
    for (std::string& text : lines) {
        // A line break would split the line; a loaded line never holds one.
        std::replace(text.begin(), text.end(), '\n', ' ');
        // Only key lines are indexed, and the first line of a repeated key wins; other control
        // characters stay as given.
        if (const std::string_view key = keyName(text); !key.empty())
            d.keyIndex.try_emplace(cp1251::upper(key), kAdded | d.added.size());
        d.added.push_back(std::move(text));
    }
}

namespace {
void putEol(std::string& out, bool crlf) { out += crlf ? "\r\n" : "\n"; }
}  // namespace

// Loaded lines [from, to), as loaded but for the texts written since.
void ProfileFile::putLoaded(std::string& out, size_t from, size_t to) const {
    if (from >= to) return;
    size_t chunk = from;  // first line not yet put
    // Untouched lines are copied as one run of bytes, line ends included.
    const auto flush = [&](size_t upTo) { out.append(data_, starts_[chunk], starts_[upTo] - starts_[chunk]); };
    if (!edited_.empty()) {
        for (size_t i = from; i < to; ++i) {
            const auto it = edited_.find(i);
            if (it == edited_.end()) continue;
            flush(i);
            out += it->second;
            // An edited line gets its original line end, or the one that terminate() gave the last
            // line.
            if (const Eol eol = loadedEol(i); eol != Eol::None) putEol(out, eol == Eol::CrLf);
            chunk = i + 1;
        }
    }
    flush(to);
    // A copied run that ends at the file's last line carries no ending of its own when terminate()
    // set one; an edited last line got its ending above and left chunk == to.
    if (chunk < to && to == lineCount() && finalEol_ != Eol::None) putEol(out, finalEol_ == Eol::CrLf);
}

std::string ProfileFile::text() const {
    // This is an estimate: each header and added line may take two bytes of line end, and replaced
    // texts are counted on top of the old ones in data_.
    size_t size = data_.size() + 2;
    for (const std::string& h : newHeaders_) size += h.size() + 2;
    for (const auto& [line, text] : edited_) size += text.size();
    for (const Section& s : sections_)
        for (const std::string& l : added(s)) size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        // A new section has no loaded lines, so only its header and added lines are put.
        if (isNew(s)) {
            out += newHeaders_[s.header & ~kAdded];
            putEol(out, crlf_);
        } else if (i > 0) {
            putLoaded(out, s.header, s.header + 1);
        }
        // The order is header, body before split, added lines, then closing blank lines.
        putLoaded(out, s.first, s.split);
        for (const std::string& l : added(s)) {
            out += l;
            putEol(out, crlf_);
        }
        putLoaded(out, s.split, loadedEnd(i));
    }
    return out;
}

bool ProfileFile::save() const {
    // Cleared first, so a copy named by an earlier failed save is not reported again.
    keptCopy_.clear();
    // An unread file is never overwritten with the empty profile it reads as.
    if (path_.empty() || readFailed_) return false;
    return SaveWholeFile(path_, text(), &keptCopy_, &notes_);
}

std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key,
                              std::string_view fallback) {
    // Each call loads and parses the whole file again.
    return ProfileFile(file).read(section, key, fallback);
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    ProfileFile profile(file);
    // Returns before building anything; save() would refuse such a profile anyway.
    if (profile.readFailed()) return false;
    profile.write(section, key, value);
    return profile.save();
}

}  // namespace vrt::platform
