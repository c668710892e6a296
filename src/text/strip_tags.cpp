#include "text/strip_tags.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "text/scan.h"

namespace tessaly {

namespace {

constexpr std::uint32_t noIndex = std::numeric_limits<std::uint32_t>::max();

// ---- A page whose tags hold no "<": one pass ---------------------------------------------

// The first position at or after from whose byte is "<" or ">", or scan::none. Looks at eight
// bytes at a time: a byte b is "<" or ">" exactly when b | 2 is ">".
std::size_t nextBracket(std::string_view text, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    const char* data = text.data();
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        const std::uint64_t x = (word | (ones * 2)) ^ (ones * '>');
        const std::uint64_t zero = (x - ones) & ~x & (ones * 0x80);
        if (zero != 0) {
            // The lowest marked byte is exact (a borrow only marks bytes above a zero byte);
            // the bytes are in memory order when the word is read little-endian.
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(std::countr_zero(zero) / 8);
            } else {
                break;
            }
        }
    }
    for (; i < text.size(); ++i) {
        if ((text[i] | 2) == '>') {
            return i;
        }
    }
    return scan::none;
}

// Calls onBracket(position, isOpen) for every "<" and ">" that begins a character, in order,
// until it returns false.
template <class OnBracket>
void forEachBracket(std::string_view text, OnBracket onBracket) {
    std::size_t known = 0;  // a position known to begin a character
    for (std::size_t p = nextBracket(text, 0); p != scan::none; p = nextBracket(text, p + 1)) {
        if (!scan::isCharacterStart(text, known, p)) {
            known = p + 1;  // the trail byte of a double-byte character
            continue;
        }
        known = p;
        if (!onBracket(p, text[p] == '<')) {
            return;
        }
    }
}

// When no "<" has another "<" between it and its ">", no deletion can make a new tag: every
// stretch from a "<" to the first ">" after it goes and the rest stays, which one pass does.
// nullopt when a "<" holds another "<" before a ">" that follows them.
std::optional<Text> stripFlat(std::string_view text) {
    Text out;
    std::size_t copied = 0;         // the bytes before this are done with
    std::size_t open = scan::none;  // a "<" waiting for its ">"
    bool nested = false;            // a second "<" came while open was waiting
    bool flat = true;
    forEachBracket(text, [&](std::size_t p, bool isOpen) {
        if (isOpen) {
            nested = nested || open != scan::none;
            open = open == scan::none ? p : open;
            return true;
        }
        if (nested) {
            flat = false;
            return false;
        }
        if (open != scan::none) {
            if (out.empty()) {
                out.reserve(text.size());
            }
            out.append(text.substr(copied, open - copied));
            copied = p + 1;
            open = scan::none;
        }
        return true;
    });
    if (!flat) {
        return std::nullopt;
    }
    out.append(text.substr(copied));  // "<"s with no ">" after them stay
    return out;
}

// ---- Hashes of byte strings ----------------------------------------------------------------

// Polynomial hashes modulo the prime 2^61 - 1, with a base drawn at random once per run, so
// that no text can be built to make them collide. They only point at candidates: a tag is
// compared byte by byte before it is deleted.
constexpr std::uint64_t modulus = (std::uint64_t{1} << 61) - 1;

std::uint64_t mulMod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    const std::uint64_t sum =
        (static_cast<std::uint64_t>(product) & modulus) + static_cast<std::uint64_t>(product >> 61);
    return sum >= modulus ? sum - modulus : sum;
}

std::uint64_t addMod(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum >= modulus ? sum - modulus : sum;
}

std::uint64_t subMod(std::uint64_t a, std::uint64_t b) {
    return a >= b ? a - b : a + modulus - b;
}

std::uint64_t powMod(std::uint64_t b, std::uint64_t e) {
    std::uint64_t r = 1;
    for (; e > 0; e >>= 1) {
        if (e & 1) {
            r = mulMod(r, b);
        }
        b = mulMod(b, b);
    }
    return r;
}

std::uint64_t hashBase() {
    static const std::uint64_t base = [] {
        std::uint64_t seed =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= (std::uint64_t{device()} << 32) ^ device();
        } catch (const std::exception&) {
            // No random device: the clock alone picks the base.
        }
        return 256 + seed % (modulus - 512);
    }();
    return base;
}

// value = sum of byte_i * base^(length - 1 - i); power = base^length, so that two hashes
// join in constant time.
struct Hash {
    std::uint64_t value = 0;
    std::uint64_t power = 1;
    std::uint32_t length = 0;
};

// The hash of a followed by b.
Hash join(const Hash& a, const Hash& b) {
    return {addMod(mulMod(a.value, b.power), b.value), mulMod(a.power, b.power),
            a.length + b.length};
}

// The hash of what is left of whole when its end, tail (a hash value and a length), is taken
// off; inverseTailPower is 1 / base^length.
template <class Tail>
Hash withoutEnd(const Hash& whole, const Tail& tail, std::uint64_t inverseTailPower) {
    return {mulMod(subMod(whole.value, tail.value), inverseTailPower),
            mulMod(whole.power, inverseTailPower), whole.length - tail.length};
}

// ---- The general case ------------------------------------------------------------------------

// The work units counted: a fixed count per step of the algorithm, each about what the step
// takes in nanoseconds on a 2.6 GHz core, so that the limit reads as time. A "<" or ">"
// counts for more than its time (some 100 ns), so that the limit also keeps what a page of
// little else but brackets holds in memory (some 120 bytes each) to about 500 MB.
namespace cost {
constexpr std::uint64_t byte = 1;          // a byte scanned
constexpr std::uint64_t hashedByte = 2;    // a byte hashed
constexpr std::uint64_t comparedByte = 2;  // a byte of a tag compared before its deletion
constexpr std::uint64_t token = 250;       // a "<" or ">" set up, its tag looked up and kept
constexpr std::uint64_t pass = 2;          // a piece's pass
constexpr std::uint64_t candidate = 10;    // a group looked at in a pass
constexpr std::uint64_t deletion = 40;     // a tag deleted, its group joined to the next
constexpr std::uint64_t newTag = 12;       // an open "<" given a new tag after a deletion
}  // namespace cost

// Deleting "<" + piece + ">" one piece after another only ever removes whole stretches that
// run from a "<" to the first ">" after it, so the remaining bytes keep their character
// boundaries, and a deletion changes only the tags of the "<"s left open before it. At any
// moment the one tag that can match at a "<" is its current tag: the remaining bytes from it
// to the next remaining ">". So a piece's pass deletes exactly the "<"s whose current tag is
// the piece's tag, all at once (such matches never overlap, and the pass never looks at the
// text its own deletions join).
//
// The "<"s between two remaining ">"s make a group, and their tags are the group's suffixes
// that begin at a "<". Three things keep the work near linear:
// - A group's tags change only when one of its own tags is deleted; it then loses its end
//   and joins the next group. The next group's tags stay as they were.
// - The tags of one group differ in length, so at most one of them goes in a pass, and the
//   group need only know the first pass that deletes one of them.
// - Every suffix of a piece's tag that begins at a "<" is itself the tag of a piece. After a
//   deletion the open "<"s before it are given new tags from the nearest one back, and the
//   first whose new tag no piece has ends that: no "<" before it can have one either.
// Texts remain that give long runs of open "<"s new tags that pieces have, again and again;
// the work is counted, and stripping gives up once it passes the limit.
class TagStripper {
public:
    // work: what was counted on the text before.
    TagStripper(std::string_view text, std::uint64_t limit, std::uint64_t work)
        : text_(text), limit_(limit), work_(work), base_(hashBase()) {
        for (std::size_t i = 1; i < std::size(basePowers_); ++i) {
            basePowers_[i] = mulMod(basePowers_[i - 1], base_);
        }
    }

    std::optional<Text> run() {
        if (!tokenize()) {
            return std::nullopt;
        }
        if (tokens_.empty()) {
            return Text(text_);
        }
        if (!collectTags()) {
            return std::nullopt;
        }
        for (std::uint32_t k = 0; k < tagOfPass_.size(); ++k) {
            if (!pass(k)) {
                return std::nullopt;
            }
        }
        return remainingText();
    }

    std::uint64_t work() const { return work_; }

private:
    // 40 bytes: the hash of its gap is kept field by field, so that the flags fill what
    // would be the padding of a Hash.
    struct Token {
        // The remaining bytes after it, up to the next alive token.
        Hash gap() const { return {gapValue, gapPower, gapLength}; }
        void setGap(const Hash& hash) {
            gapValue = hash.value;
            gapPower = hash.power;
            gapLength = hash.length;
        }

        std::uint64_t gapValue = 0, gapPower = 1;
        std::uint32_t gapLength = 0;
        std::uint32_t pos = 0;
        // Alive: the neighbouring alive tokens. The first "<" of a deleted stretch keeps its
        // ">" in next, and that ">" keeps the "<" in prev.
        std::uint32_t prev = noIndex, next = noIndex;
        std::uint32_t slot = 0;  // "<": its piece, which is its pass; ">": its group
        bool open = false;
        bool alive = true;
    };
    static_assert(sizeof(Token) <= 40);

    struct Group {
        Hash whole;  // the remaining bytes after the previous alive ">", up to and with its own
        std::uint32_t prevClose = noIndex, nextClose = noIndex;  // the neighbouring ">"s
        std::uint32_t best = noIndex;  // the first pass that deletes one of its tags
        bool fullyTagged = true;       // each of its "<"s has a tag that a piece has
    };

    struct Tag {
        std::uint64_t value = 0;  // its hash
        std::uint32_t length = 0;
        std::uint32_t first = 0;         // the "<" of its first piece, as the text is given
        std::uint64_t inversePower = 0;  // 1 / base^length, worked out when first needed
    };

    // Open addressing from a tag's hash to the tag.
    class TagTable {
    public:
        explicit TagTable(std::size_t expected) {
            std::size_t capacity = 16;
            while (capacity < expected + expected / 2) {
                capacity *= 2;
            }
            slots_.assign(capacity, Slot{});
            mask_ = capacity - 1;
        }

        std::uint32_t find(const Hash& hash) const {
            for (std::size_t i = indexOf(hash);; i = (i + 1) & mask_) {
                const Slot& slot = slots_[i];
                if (slot.tag == noIndex) {
                    return noIndex;
                }
                if (slot.value == hash.value && slot.length == hash.length) {
                    return slot.tag;
                }
            }
        }

        // The tag of that hash; newTag, entered, when there is none yet.
        std::uint32_t insert(const Hash& hash, std::uint32_t newTag) {
            for (std::size_t i = indexOf(hash);; i = (i + 1) & mask_) {
                Slot& slot = slots_[i];
                if (slot.tag == noIndex) {
                    slot = {hash.value, hash.length, newTag};
                    return newTag;
                }
                if (slot.value == hash.value && slot.length == hash.length) {
                    return slot.tag;
                }
            }
        }

    private:
        struct Slot {
            std::uint64_t value = 0;
            std::uint32_t length = 0;
            std::uint32_t tag = noIndex;
        };
        std::size_t indexOf(const Hash& hash) const {
            return static_cast<std::size_t>(hash.value ^ (hash.length * 0xC2B2AE3D27D4EB4Full)) &
                   mask_;
        }
        std::vector<Slot> slots_;
        std::size_t mask_ = 0;
    };

    struct Match {
        std::uint32_t close, open;
    };

    bool spend(std::uint64_t units) {
        work_ += units;
        return work_ <= limit_;
    }

    Hash byteHash(unsigned char c) const { return {c, base_, 1}; }

    // The hash of the bytes from from up to to. Four bytes at a time on four independent
    // chains, which the processor runs side by side.
    Hash hashOf(std::size_t from, std::size_t to) const {
        const auto byteAt = [this](std::size_t i) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(text_[i]));
        };
        std::uint64_t lane[4] = {0, 0, 0, 0};
        std::size_t i = from;
        for (; i + 4 <= to; i += 4) {
            for (int j = 0; j < 4; ++j) {
                lane[j] = addMod(mulMod(lane[j], basePowers_[4]), byteAt(i + j));
            }
        }
        std::uint64_t value = 0;
        for (int j = 0; j < 4; ++j) {
            value = addMod(value, mulMod(lane[j], basePowers_[3 - j]));
        }
        for (; i < to; ++i) {
            value = addMod(mulMod(value, base_), byteAt(i));
        }
        return {value, powMod(base_, to - from), static_cast<std::uint32_t>(to - from)};
    }

    // The "<"s and ">"s from the first "<" to the last ">": the others take no part. Counts
    // them first, so that a text too costly even to set up gives up before anything is kept.
    bool tokenize() {
        if (text_.size() >= noIndex) {
            return false;
        }
        std::size_t firstOpen = scan::none, lastClose = scan::none, seen = 0, count = 0;
        forEachBracket(text_, [&](std::size_t p, bool isOpen) {
            if (isOpen && firstOpen == scan::none) {
                firstOpen = p;
            }
            if (firstOpen != scan::none) {
                ++seen;
                if (!isOpen) {
                    lastClose = p;
                    count = seen;
                }
            }
            return true;
        });
        if (lastClose == scan::none) {
            return true;  // no "<" has a ">" after it
        }
        if (!spend((cost::byte + cost::hashedByte) * text_.size() + cost::token * count)) {
            return false;
        }
        tokens_.reserve(count);
        std::uint32_t pieces = 0, groups = 0;
        forEachBracket(text_, [&](std::size_t p, bool isOpen) {
            if (p < firstOpen) {
                return true;
            }
            if (p > lastClose) {
                return false;
            }
            Token token;
            token.pos = static_cast<std::uint32_t>(p);
            token.open = isOpen;
            token.slot = isOpen ? pieces++ : groups++;
            tokens_.push_back(token);
            return true;
        });
        return true;
    }

    // Links the tokens, hashes what lies between them, finds every piece's tag and each
    // group's first pass.
    bool collectTags() {
        const auto count = static_cast<std::uint32_t>(tokens_.size());
        std::uint32_t pieces = 0;
        for (std::uint32_t t = 0; t < count; ++t) {
            Token& token = tokens_[t];
            token.prev = t == 0 ? noIndex : t - 1;
            token.next = t + 1 < count ? t + 1 : noIndex;
            if (t + 1 < count) {
                token.setGap(hashOf(token.pos + std::size_t{1}, tokens_[t + 1].pos));
            }
            pieces += token.open;
        }
        tagOfPass_.assign(pieces, noIndex);
        table_ = TagTable(pieces);
        heads_.assign(pieces, noIndex);
        std::uint32_t prevClose = noIndex;
        for (std::uint32_t c = 0; c < count; ++c) {
            if (tokens_[c].open) {
                continue;
            }
            // The group's tags, from the shortest on.
            Hash suffix = byteHash('>');
            std::uint32_t best = noIndex;
            for (std::uint32_t t = c; t-- > (prevClose == noIndex ? 0 : prevClose + 1);) {
                const Token& token = tokens_[t];
                suffix = join(join(byteHash('<'), token.gap()), suffix);
                const auto newTag = static_cast<std::uint32_t>(tags_.size());
                const std::uint32_t tag = table_.insert(suffix, newTag);
                if (tag == newTag) {
                    tags_.push_back({suffix.value, suffix.length, t, 0});
                } else if (!spend(cost::byte * suffix.length) ||
                           text_.compare(
                               token.pos, suffix.length,
                               text_.substr(tokens_[tags_[tag].first].pos, suffix.length)) != 0) {
                    return false;  // two tags with one hash: give up rather than guess
                }
                tagOfPass_[token.slot] = tag;
                best = std::min(best, tokens_[tags_[tag].first].slot);
            }
            Group group;
            group.whole = prevClose == noIndex ? suffix : join(tokens_[prevClose].gap(), suffix);
            group.prevClose = prevClose;
            group.best = best;
            if (prevClose != noIndex) {
                groups_[tokens_[prevClose].slot].nextClose = c;
            }
            groups_.push_back(group);
            schedule(best, c);
            prevClose = c;
        }
        // The passes of each tag, in order.
        passStart_.assign(tags_.size() + 1, 0);
        for (std::uint32_t tag : tagOfPass_) {
            ++passStart_[tag + 1];
        }
        for (std::size_t i = 1; i < passStart_.size(); ++i) {
            passStart_[i] += passStart_[i - 1];
        }
        passes_.resize(pieces);
        std::vector<std::uint32_t> filled(passStart_.begin(), passStart_.end() - 1);
        for (std::uint32_t k = 0; k < pieces; ++k) {
            passes_[filled[tagOfPass_[k]]++] = k;
        }
        return true;
    }

    void schedule(std::uint32_t pass, std::uint32_t close) {
        if (pass != noIndex) {
            entries_.push_back({close, heads_[pass]});
            heads_[pass] = static_cast<std::uint32_t>(entries_.size() - 1);
        }
    }

    // The first pass of tag after pass k, or noIndex.
    std::uint32_t passAfter(std::uint32_t tag, std::uint32_t k) const {
        const auto begin = passes_.begin() + passStart_[tag];
        const auto end = passes_.begin() + passStart_[tag + 1];
        const auto found = std::upper_bound(begin, end, k);
        return found == end ? noIndex : *found;
    }

    bool pass(std::uint32_t k) {
        matches_.clear();
        std::uint64_t looked = 0;
        for (std::uint32_t e = heads_[k]; e != noIndex; e = entries_[e].next) {
            ++looked;
            const std::uint32_t close = entries_[e].close;
            Group& group = groups_[tokens_[close].slot];
            if (!tokens_[close].alive || group.best != k) {
                continue;  // the group has changed since
            }
            group.best = noIndex;
            const std::uint32_t open = tagStart(close, tags_[tagOfPass_[k]]);
            if (open == noIndex) {
                return false;  // not the tag after all: two tags with one hash
            }
            matches_.push_back({close, open});
        }
        if (!spend(cost::pass + cost::candidate * looked)) {
            return false;
        }
        // From the right, so that each group joins a next group that is already as this
        // pass leaves it.
        std::sort(matches_.begin(), matches_.end(),
                  [](const Match& a, const Match& b) { return a.close > b.close; });
        for (const Match& match : matches_) {
            if (!deleteTag(match.open, match.close, tagOfPass_[k], k)) {
                return false;
            }
        }
        return true;
    }

    // Reads the remaining bytes backwards from the ">" close, comparing them with tag; the
    // "<" where the tag begins, or noIndex when the bytes differ.
    std::uint32_t tagStart(std::uint32_t close, const Tag& tag) {
        if (!spend(cost::comparedByte * tag.length)) {
            return noIndex;
        }
        const std::size_t at = tokens_[tag.first].pos;
        std::size_t q = tokens_[close].pos;
        std::uint32_t t = close;  // the last token at or before q, noIndex when none
        for (std::uint32_t j = tag.length; j-- > 0;) {
            if (text_[q] != text_[at + j]) {
                return noIndex;
            }
            if (j == 0) {
                break;
            }
            if (q == 0) {
                return noIndex;
            }
            --q;
            while (t != noIndex && tokens_[t].pos > q) {
                t = t == 0 ? noIndex : t - 1;
            }
            while (t != noIndex && tokens_[t].pos == q && !tokens_[t].alive) {
                // The ">" that ends a deleted stretch: go on before its "<".
                const std::uint32_t start = tokens_[t].prev;
                if (tokens_[start].pos == 0) {
                    return noIndex;
                }
                q = tokens_[start].pos - std::size_t{1};
                t = start == 0 ? noIndex : start - 1;
            }
        }
        if (t == noIndex || tokens_[t].pos != q || !tokens_[t].open || !tokens_[t].alive) {
            return noIndex;
        }
        return t;
    }

    // Deletes the remaining bytes from the "<" open to the ">" close in pass k (tag is
    // their tag), joins what was before them in their group to the next group, and gives
    // the "<"s still open before them their new tags.
    bool deleteTag(std::uint32_t open, std::uint32_t close, std::uint32_t tagIndex,
                   std::uint32_t k) {
        if (!spend(cost::deletion)) {
            return false;
        }
        Group& group = groups_[tokens_[close].slot];
        const std::uint32_t before = tokens_[open].prev, after = tokens_[close].next;
        const Hash gapBefore = before == noIndex ? Hash{} : tokens_[before].gap();
        if (before != noIndex) {
            tokens_[before].setGap(join(gapBefore, tokens_[close].gap()));
            tokens_[before].next = after;
        }
        if (after != noIndex) {
            tokens_[after].prev = before;
        }
        for (std::uint32_t t = open;;) {
            const std::uint32_t next = tokens_[t].next;
            tokens_[t].alive = false;
            if (t == close) {
                break;
            }
            t = next;
        }
        tokens_[open].next = close;
        tokens_[close].prev = open;
        const std::uint32_t prevClose = group.prevClose, nextClose = group.nextClose;
        if (prevClose != noIndex) {
            groups_[tokens_[prevClose].slot].nextClose = nextClose;
        }
        if (nextClose == noIndex) {
            return true;  // no ">" is left after the "<"s before it: they have no tag
        }
        Group& next = groups_[tokens_[nextClose].slot];
        next.prevClose = prevClose;
        Tag& tag = tags_[tagIndex];
        if (tag.inversePower == 0) {
            tag.inversePower = powMod(powMod(base_, tag.length), modulus - 2);
        }
        const Hash oldWhole = next.whole;
        next.whole = join(withoutEnd(group.whole, tag, tag.inversePower), oldWhole);
        if (!next.fullyTagged) {
            return true;  // one of its "<"s has no piece's tag, so no "<" before it has one
        }
        // The open "<"s before the deleted tag, from the nearest one back.
        std::uint32_t best = next.best;
        Hash suffix = oldWhole;
        Hash gap = gapBefore;
        for (std::uint32_t t = before; t != noIndex && tokens_[t].open;) {
            if (!spend(cost::newTag)) {
                return false;
            }
            suffix = join(join(byteHash('<'), gap), suffix);
            const std::uint32_t found = table_.find(suffix);
            if (found == noIndex) {
                next.fullyTagged = false;
                break;
            }
            best = std::min(best, passAfter(found, k));
            t = tokens_[t].prev;
            if (t != noIndex) {
                gap = tokens_[t].gap();
            }
        }
        if (best != next.best) {
            next.best = best;
            schedule(best, nextClose);
        }
        return true;
    }

    Text remainingText() const {
        Text out;
        out.reserve(text_.size());
        std::size_t from = 0;
        for (std::uint32_t t = 0; t < tokens_.size();) {
            if (tokens_[t].alive) {
                ++t;
                continue;
            }
            // The first token of a deleted stretch is its "<"; everything up to its ">" goes.
            out.append(text_.substr(from, tokens_[t].pos - from));
            const std::uint32_t close = tokens_[t].next;
            from = tokens_[close].pos + std::size_t{1};
            t = close + 1;
        }
        out.append(text_.substr(from));
        return out;
    }

    std::string_view text_;
    std::uint64_t limit_;
    std::uint64_t work_;
    std::uint64_t base_;
    std::uint64_t basePowers_[5] = {1, 0, 0, 0, 0};
    std::vector<Token> tokens_;
    std::vector<Group> groups_;
    std::vector<Tag> tags_;
    TagTable table_{0};
    std::vector<std::uint32_t> tagOfPass_;           // each pass's tag
    std::vector<std::uint32_t> passStart_, passes_;  // the passes of each tag, in order
    struct Entry {
        std::uint32_t close, next;
    };
    std::vector<std::uint32_t> heads_;  // each pass's groups to look at, in entries_
    std::vector<Entry> entries_;
    std::vector<Match> matches_;
};

}  // namespace

// Kept on purpose: any stretch between "<" and ">" goes, tag or not ("a < b > c" becomes
// "a  c"), and each deletion is byte-exact, so "<B>" and "<b>" go each by a piece of its own.
TagStripping stripTagsCounted(std::string_view text, std::uint64_t workLimit) {
    TagStripping result;
    result.work = cost::byte * text.size();
    if (std::optional<Text> flat = stripFlat(text)) {
        result.text = std::move(flat);
        return result;
    }
    TagStripper stripper(text, workLimit, result.work);
    result.text = stripper.run();
    result.work = stripper.work();
    return result;
}

std::optional<Text> stripTags(std::string_view text, std::uint64_t workLimit) {
    return stripTagsCounted(text, workLimit).text;
}

}  // namespace tessaly
