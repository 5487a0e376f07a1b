// The strict JSON reader behind parseValue() and parseObject(): exactly one
// value of any kind (RFC 8259), with offsets into the bytes as given.
//
// A first pass checks the text without building anything; Qt's parser then
// builds the value, which it does the same way and faster. Our own building
// pass is used where Qt would read the text differently: an integer text below
// -2^63, which Qt turns into -2^63 itself, and numbers Qt refuses (underflow).
// A raw U+FEFF, which Qt 6.4 drops at the start of a string or member name,
// reaches Qt escaped, as "\ufeff", which it keeps.
#include "Json.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Platform::Json {

namespace {

// Deep enough for any document this system reads, shallow enough for the stack.
constexpr int kMaximumDepth = 512;
// 2^63: the integers of a qint64 lie in [-kInt64Limit, kInt64Limit).
constexpr double kInt64Limit = 9223372036854775808.0;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The order of magnitude of a number text: positive when its value is 1 or more.
// Only asked for texts that do not fit a double, to tell overflow from underflow.
long long decimalMagnitude(const char* p, const char* end)
{
    if (*p == '-') ++p;
    long long before = 0;
    long long zerosAfter = 0;
    bool significant = false;
    for (; p != end && isDigit(*p); ++p) {
        if (*p != '0') significant = true;
        if (significant) ++before;
    }
    if (p != end && *p == '.') {
        for (++p; p != end && isDigit(*p); ++p) {
            if (significant) continue;
            if (*p == '0') ++zerosAfter;
            else significant = true;
        }
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        for (; p != end && isDigit(*p); ++p) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return (before > 0 ? before : -zerosAfter) + exponent;
}

struct Nothing {};

using Member = std::pair<QString, QJsonValue>;

// One object from its members as the text gave them. QJsonObject keeps its
// members in a sorted array, where a member placed in front moves all behind
// it: sorted first, each member goes at the end. Of equal keys the last one
// is kept, as Qt's parser keeps it.
QJsonObject objectFromMembers(std::vector<Member>& members)
{
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
    Detail::OwnBuildCounts& counts = Detail::ownBuildCounts();
    ++counts.objects;
    QJsonObject object;
    for (auto member = members.begin(); member != members.end(); ++member) {
        const auto next = std::next(member);
        if (next != members.end() && next->first == member->first) continue;
        const QJsonObject::iterator placed = object.insert(member->first, member->second);
        ++counts.members;
        if (placed + 1 != object.end()) ++counts.placedInFront;
    }
    return object;
}

// With Build false it only checks; with Build true it also makes the value.
template <bool Build>
class Parser {
public:
    using Value = std::conditional_t<Build, QJsonValue, Nothing>;
    using Object = std::conditional_t<Build, QJsonObject, Nothing>;
    using Array = std::conditional_t<Build, QJsonArray, Nothing>;
    using Text = std::conditional_t<Build, QString, Nothing>;

    explicit Parser(const QByteArray& bytes) : begin_(bytes.constData()), at_(begin_), end_(begin_ + bytes.size()) {}

    // Whether Qt's parser would read the checked text differently from this one.
    bool needsOwnBuild() const { return needsOwnBuild_; }
    // Whether a text or member name holds a raw U+FEFF.
    bool holdsRawFeff() const { return holdsRawFeff_; }
    // Where the value starts, after a byte order mark and whitespace.
    qsizetype valueOffset() const { return valueStart_ - begin_; }

    Value document()
    {
        if (end_ - at_ >= 3 && std::memcmp(at_, "\xEF\xBB\xBF", 3) == 0) at_ += 3;
        skipWhitespace();
        valueStart_ = at_;
        Value value = parseValue(0);
        skipWhitespace();
        if (at_ != end_) fail("garbage at the end of the document");
        return value;
    }

private:
    [[noreturn]] void fail(const char* reason) const { failAt(reason, at_); }

    [[noreturn]] void failAt(const char* reason, const char* where) const
    {
        throw DecodingError({}, QStringLiteral("the data is not valid JSON (%1 at offset %2)")
                                    .arg(QLatin1String(reason))
                                    .arg(where - begin_));
    }

    bool atChar(char c) const { return at_ != end_ && *at_ == c; }

    void skipWhitespace()
    {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    }

    Value parseValue(int depth)
    {
        if (at_ == end_) fail("unexpected end of data");
        switch (*at_) {
        case '{': return Value(parseObject(depth + 1));
        case '[': return Value(parseArray(depth + 1));
        case '"': return Value(parseString());
        case 't': expectWord("true"); return word(true);
        case 'f': expectWord("false"); return word(false);
        case 'n': expectWord("null"); return word(QJsonValue::Null);
        default:
            if (*at_ == '-' || isDigit(*at_)) return parseNumber();
            fail("illegal value");
        }
    }

    void expectWord(std::string_view word)
    {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
            fail("illegal value");
        at_ += word.size();
    }

    template <typename T>
    static Value word(T value)
    {
        if constexpr (Build) return QJsonValue(value);
        else return {};
    }

    Object parseObject(int depth)
    {
        [[maybe_unused]] std::conditional_t<Build, std::vector<Member>, Nothing> members;
        if (!opensContainer('}', depth)) return {};
        do {
            skipWhitespace();
            if (at_ == end_) fail("unterminated object");
            if (*at_ != '"') fail("expected a member name");
            const Text key = parseString();
            skipWhitespace();
            if (!atChar(':')) fail(at_ == end_ ? "unterminated object" : "missing name separator");
            ++at_;
            skipWhitespace();
            Value value = parseValue(depth);
            if constexpr (Build) members.emplace_back(key, std::move(value));
        } while (continuesContainer('}', "unterminated object"));
        if constexpr (Build) return objectFromMembers(members);
        else return {};
    }

    Array parseArray(int depth)
    {
        Array array;
        if (!opensContainer(']', depth)) return array;
        do {
            skipWhitespace();
            Value value = parseValue(depth);
            if constexpr (Build) array.append(value);
        } while (continuesContainer(']', "unterminated array"));
        return array;
    }

    // Past the opening bracket: false when the container is empty.
    bool opensContainer(char closing, int depth)
    {
        if (depth > kMaximumDepth) fail("too deeply nested document");
        ++at_;
        skipWhitespace();
        if (!atChar(closing)) return true;
        ++at_;
        return false;
    }

    // After a member or element: true when another one follows the comma.
    bool continuesContainer(char closing, const char* unterminated)
    {
        skipWhitespace();
        if (at_ == end_) fail(unterminated);
        if (*at_ == closing) {
            ++at_;
            return false;
        }
        if (*at_ != ',') fail("missing value separator");
        ++at_;
        return true;
    }

    // Whole numbers that fit in 64 bits become integers, however they are
    // written (as Qt does); an integer text beyond 64 bits stays a double,
    // which integer reads then refuse instead of taking the nearest double.
    Value parseNumber()
    {
        const char* start = at_;
        if (*at_ == '-') ++at_;
        if (at_ == end_ || !isDigit(*at_)) fail("illegal number");
        if (*at_ == '0') ++at_;
        else skipDigits();
        bool integerText = true;
        if (atChar('.')) {
            integerText = false;
            ++at_;
            if (at_ == end_ || !isDigit(*at_)) fail("illegal number");
            skipDigits();
        }
        if (atChar('e') || atChar('E')) {
            integerText = false;
            ++at_;
            if (atChar('+') || atChar('-')) ++at_;
            if (at_ == end_ || !isDigit(*at_)) fail("illegal number");
            skipDigits();
        }
        if (integerText) {
            qint64 integer = 0;
            if (std::from_chars(start, at_, integer).ec == std::errc()) {
                if constexpr (Build) return QJsonValue(integer);
                else return {};
            }
            if (*start == '-') needsOwnBuild_ = true;
        }
        double number = 0;
        const auto result = std::from_chars(start, at_, number);
        if (result.ec == std::errc::result_out_of_range) {
            if (decimalMagnitude(start, at_) > 0) failAt("number out of range", start);
            number = 0;
            needsOwnBuild_ = true;
        } else if (result.ec != std::errc() || result.ptr != at_) {
            failAt("illegal number", start);
        }
        if constexpr (Build) {
            if (!integerText && std::floor(number) == number && number >= -kInt64Limit && number < kInt64Limit)
                return QJsonValue(static_cast<qint64>(number));
            return QJsonValue(number);
        } else {
            return {};
        }
    }

    void skipDigits()
    {
        while (at_ != end_ && isDigit(*at_)) ++at_;
    }

    Text parseString()
    {
        const char* opening = at_;
        ++at_;
        Text text;
        [[maybe_unused]] const char* run = at_;
        for (;;) {
            if (at_ == end_) failAt("unterminated string", opening);
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"' || c == '\\') {
                if constexpr (Build) text += decodeUtf8(run, at_ - run);
                ++at_;
                if (c == '"') return text;
                appendEscape(text);
                run = at_;
            } else if (c < 0x20) {
                fail("control character in a string");
            } else if (c < 0x80) {
                ++at_;
            } else {
                skipUtf8Sequence();
            }
        }
    }

    // Checked UTF-8, every code point kept: QString::fromUtf8 drops a leading U+FEFF.
    static QString decodeUtf8(const char* bytes, qsizetype size)
    {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
        return decoder(QByteArrayView(bytes, size));
    }

    // One well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF).
    void skipUtf8Sequence()
    {
        const auto lead = static_cast<unsigned char>(*at_);
        int length = 0;
        char32_t code = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            fail("invalid UTF8 string");
        }
        if (end_ - at_ < length) fail("invalid UTF8 string");
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(at_[i]);
            if ((next & 0xC0) != 0x80) fail("invalid UTF8 string");
            code = (code << 6) | (next & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            fail("invalid UTF8 string");
        if (code == 0xFEFF) holdsRawFeff_ = true;
        at_ += length;
    }

    void appendEscape(Text& text)
    {
        if (at_ == end_) fail("unterminated string");
        const char* escape = at_ - 1;
        char16_t unit = 0;
        switch (*at_++) {
        case '"': unit = u'"'; break;
        case '\\': unit = u'\\'; break;
        case '/': unit = u'/'; break;
        case 'b': unit = u'\b'; break;
        case 'f': unit = u'\f'; break;
        case 'n': unit = u'\n'; break;
        case 'r': unit = u'\r'; break;
        case 't': unit = u'\t'; break;
        case 'u': unit = hexUnit(escape); break;
        default: failAt("invalid escape sequence", escape);
        }
        if (QChar::isLowSurrogate(unit)) failAt("invalid escape sequence", escape);
        if constexpr (Build) text += QChar(unit);
        if (!QChar::isHighSurrogate(unit)) return;
        // A high surrogate only as the first half of a pair.
        if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') failAt("invalid escape sequence", escape);
        at_ += 2;
        const char16_t low = hexUnit(escape);
        if (!QChar::isLowSurrogate(low)) failAt("invalid escape sequence", escape);
        if constexpr (Build) text += QChar(low);
    }

    char16_t hexUnit(const char* escape)
    {
        if (end_ - at_ < 4) failAt("invalid escape sequence", escape);
        char16_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *at_++;
            int digit = 0;
            if (isDigit(c)) digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else failAt("invalid escape sequence", escape);
            unit = static_cast<char16_t>((unit << 4) | digit);
        }
        return unit;
    }

    const char* begin_;
    const char* at_;
    const char* end_;
    const char* valueStart_ = nullptr;
    bool needsOwnBuild_ = false;
    bool holdsRawFeff_ = false;
};

}  // namespace

Detail::OwnBuildCounts& Detail::ownBuildCounts()
{
    thread_local OwnBuildCounts counts;
    return counts;
}

QJsonValue parseValue(const QByteArray& bytes)
{
    Parser<false> check(bytes);
    check.document();
    if (!check.needsOwnBuild()) {
        // Past a byte order mark, the bytes of U+FEFF occur only inside texts:
        // a checked document stays valid with each of them escaped.
        QByteArray value = bytes.mid(check.valueOffset());
        if (check.holdsRawFeff()) value.replace("\xEF\xBB\xBF", "\\ufeff");
        // QJsonDocument holds only objects and arrays: a scalar is read inside an array.
        const bool container = value.front() == '{' || value.front() == '[';
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(container ? value : '[' + value + ']', &error);
        if (error.error == QJsonParseError::NoError) {
            if (document.isObject()) return document.object();
            if (container) return document.array();
            return document.array().at(0);
        }
    }
    return Parser<true>(bytes).document();
}

QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonValue value = parseValue(bytes);
    if (!value.isObject()) throw DecodingError({}, QStringLiteral("expected an object"));
    return value.toObject();
}

}  // namespace Platform::Json
