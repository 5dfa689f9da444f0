/*
 * Turns HTML into plain text in a single forward pass, without building a tree. The renderer looks
 * at the next byte and hands over to a routine for tags, entities, white space or plain text, each
 * of which moves the shared position past what it used. Text goes to a builder, while tags and
 * white space mostly just tell it which separation is due. The builder writes that separation only
 * when more text arrives, so the markup between two words can be merged into one break or space. A
 * count of open <pre> elements switches the collapsing of white space off.
 */
#include "html_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "utf8.h"

namespace mailstore {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

struct Entity {
    std::string_view name;
    char32_t code;
};

// The named entities mail bodies use: markup, typography and the Latin-1
// letters and signs.
constexpr std::array kEntities = std::to_array<Entity>({
    {"amp", U'&'},         {"lt", U'<'},        {"gt", U'>'},        {"quot", U'"'},
    {"apos", U'\''},       {"nbsp", U'\u00a0'}, {"iexcl", U'¡'},     {"cent", U'¢'},
    {"pound", U'£'},       {"curren", U'¤'},    {"yen", U'¥'},       {"brvbar", U'¦'},
    {"sect", U'§'},        {"uml", U'¨'},       {"copy", U'©'},      {"ordf", U'ª'},
    {"laquo", U'«'},       {"not", U'¬'},       {"shy", U'\u00ad'},  {"reg", U'®'},
    {"macr", U'¯'},        {"deg", U'°'},       {"plusmn", U'±'},    {"sup2", U'²'},
    {"sup3", U'³'},        {"acute", U'´'},     {"micro", U'µ'},     {"para", U'¶'},
    {"middot", U'·'},      {"cedil", U'¸'},     {"sup1", U'¹'},      {"ordm", U'º'},
    {"raquo", U'»'},       {"frac14", U'¼'},    {"frac12", U'½'},    {"frac34", U'¾'},
    {"iquest", U'¿'},      {"Agrave", U'À'},    {"Aacute", U'Á'},    {"Acirc", U'Â'},
    {"Atilde", U'Ã'},      {"Auml", U'Ä'},      {"Aring", U'Å'},     {"AElig", U'Æ'},
    {"Ccedil", U'Ç'},      {"Egrave", U'È'},    {"Eacute", U'É'},    {"Ecirc", U'Ê'},
    {"Euml", U'Ë'},        {"Igrave", U'Ì'},    {"Iacute", U'Í'},    {"Icirc", U'Î'},
    {"Iuml", U'Ï'},        {"ETH", U'Ð'},       {"Ntilde", U'Ñ'},    {"Ograve", U'Ò'},
    {"Oacute", U'Ó'},      {"Ocirc", U'Ô'},     {"Otilde", U'Õ'},    {"Ouml", U'Ö'},
    {"times", U'×'},       {"Oslash", U'Ø'},    {"Ugrave", U'Ù'},    {"Uacute", U'Ú'},
    {"Ucirc", U'Û'},       {"Uuml", U'Ü'},      {"Yacute", U'Ý'},    {"THORN", U'Þ'},
    {"szlig", U'ß'},       {"agrave", U'à'},    {"aacute", U'á'},    {"acirc", U'â'},
    {"atilde", U'ã'},      {"auml", U'ä'},      {"aring", U'å'},     {"aelig", U'æ'},
    {"ccedil", U'ç'},      {"egrave", U'è'},    {"eacute", U'é'},    {"ecirc", U'ê'},
    {"euml", U'ë'},        {"igrave", U'ì'},    {"iacute", U'í'},    {"icirc", U'î'},
    {"iuml", U'ï'},        {"eth", U'ð'},       {"ntilde", U'ñ'},    {"ograve", U'ò'},
    {"oacute", U'ó'},      {"ocirc", U'ô'},     {"otilde", U'õ'},    {"ouml", U'ö'},
    {"divide", U'÷'},      {"oslash", U'ø'},    {"ugrave", U'ù'},    {"uacute", U'ú'},
    {"ucirc", U'û'},       {"uuml", U'ü'},      {"yacute", U'ý'},    {"thorn", U'þ'},
    {"yuml", U'ÿ'},        {"OElig", U'Œ'},     {"oelig", U'œ'},     {"Scaron", U'Š'},
    {"scaron", U'š'},      {"Yuml", U'Ÿ'},      {"fnof", U'ƒ'},      {"circ", U'ˆ'},
    {"tilde", U'˜'},       {"ndash", U'–'},     {"mdash", U'—'},     {"lsquo", U'‘'},
    {"rsquo", U'’'},       {"sbquo", U'‚'},     {"ldquo", U'“'},     {"rdquo", U'”'},
    {"bdquo", U'„'},       {"dagger", U'†'},    {"Dagger", U'‡'},    {"bull", U'•'},
    {"hellip", U'…'},      {"permil", U'‰'},    {"lsaquo", U'‹'},    {"rsaquo", U'›'},
    {"euro", U'€'},        {"trade", U'™'},     {"larr", U'←'},      {"rarr", U'→'},
    {"zwnj", U'\u200c'},   {"zwj", U'\u200d'},  {"ensp", U'\u2002'}, {"emsp", U'\u2003'},
    {"thinsp", U'\u2009'},
});

// The order of the values matters: line_break() compares them as numbers, and the larger one is
// the stronger break.
enum class Break { None, Line, Paragraph };

// Elements whose content is not text for the reader.
bool is_hidden(std::string_view tag) {
    return tag == "script" || tag == "style" || tag == "head" || tag == "title" ||
           tag == "template" || tag == "noscript";
}

// Expects the tag name in lower case. An element in neither list is inline and leaves the words
// around it joined as they were.
Break break_of(std::string_view tag) {
    static constexpr std::string_view kParagraph[] = {"p",          "h1",  "h2", "h3", "h4",
                                                      "h5",         "h6",  "ul", "ol", "table",
                                                      "blockquote", "pre", "hr", "dl"};
    static constexpr std::string_view kLine[] = {
        "br",     "div",     "tr",   "li",     "dt",      "dd",  "section", "article", "header",
        "footer", "address", "form", "center", "caption", "nav", "main",    "aside"};
    if (std::find(std::begin(kParagraph), std::end(kParagraph), tag) != std::end(kParagraph))
        return Break::Paragraph;
    if (std::find(std::begin(kLine), std::end(kLine), tag) != std::end(kLine)) return Break::Line;
    return Break::None;
}

// Collects the text. Breaks and spaces are held back until the next visible
// character, so the text neither starts nor ends with them and never holds
// more than one blank line in a row.
class TextBuilder {
  public:
    // Writes what is pending, then `s`. Only the strongest separation is written: a break replaces
    // a pending space, so "a</div> <div>b" gives "a\nb". Before the first text nothing is written,
    // but the pending state is still cleared.
    void text(std::string_view s) {
        if (s.empty()) return;
        if (!out_.empty()) {
            if (pending_break_ == Break::Paragraph)
                out_ += "\n\n";
            else if (pending_break_ == Break::Line)
                out_ += "\n";
            else if (pending_space_)
                out_ += ' ';
        }
        pending_break_ = Break::None;
        pending_space_ = false;
        out_ += s;
    }
    void space() { pending_space_ = true; }
    // A weaker break never replaces a stronger one, and equal ones merge: "</p><p>" leaves one
    // blank line, not two.
    void line_break(Break b) {
        if (static_cast<int>(b) > static_cast<int>(pending_break_)) pending_break_ = b;
    }
    // A <br>: every one counts, so two in a row leave a blank line.
    void forced_newline() {
        if (out_.empty()) return;
        if (pending_break_ == Break::Line)
            pending_break_ = Break::Paragraph;
        else if (pending_break_ == Break::None)
            pending_break_ = Break::Line;
        else {
            // A paragraph break is already due, so it is written now and the new <br> becomes
            // pending. "a<br><br><br>b" goes from Line to Paragraph, then writes "\n\n" and adds
            // "\n" before "b": three line ends for three tags.
            out_ += "\n\n";
            pending_break_ = Break::Line;
        }
        pending_space_ = false;
    }
    // A break or space still pending at this point is dropped. The builder is not meant for use
    // afterwards, as its text has been moved out.
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
    Break pending_break_ = Break::None;
    bool pending_space_ = false;
};

class Renderer {
  public:
    explicit Renderer(std::string_view html) : html_(html) {}

    // Each routine called here must move pos_ on by at least one byte, or the loop would not end.
    std::string run() {
        while (pos_ < html_.size()) {
            const char c = html_[pos_];
            if (c == '<')
                tag();
            else if (c == '&')
                entity();
            else if (is_space(c))
                whitespace();
            else
                plain();
        }
        return out_.take();
    }

  private:
    // Bytes outside ASCII match none of the stop characters, so UTF-8 sequences pass through
    // whole.
    void plain() {
        const size_t start = pos_;
        while (pos_ < html_.size() && html_[pos_] != '<' && html_[pos_] != '&' &&
               !is_space(html_[pos_]))
            ++pos_;
        out_.text(html_.substr(start, pos_ - start));
    }

    void whitespace() {
        const size_t start = pos_;
        while (pos_ < html_.size() && is_space(html_[pos_])) ++pos_;
        // Outside <pre> a run of any length counts as one space, and even that is only written if
        // text follows and no break is due.
        if (pre_depth_ == 0) {
            out_.space();
            return;
        }
        // Inside <pre> the line breaks are the author's.
        for (size_t i = start; i < pos_; ++i) {
            // A "\r" is skipped, so "\r\n" counts as one line break. Other white space goes in as
            // text, which writes the pending break first and keeps indentation: "a\n  b" stays as
            // it is. A tab becomes one space.
            if (html_[i] == '\n')
                out_.forced_newline();
            else if (html_[i] != '\r')
                out_.text(" ");
        }
    }

    // Unknown names stay as text: in "AT&T" the name "T" is not found, so only the "&" is written
    // and "T" is read next as plain text. The 32-character cap bounds the search for the name's
    // end.
    void entity() {
        const size_t start = pos_ + 1;
        size_t end = start;
        while (end < html_.size() && end - start < 32 &&
               (is_alnum(html_[end]) || html_[end] == '#'))
            ++end;
        const std::string_view name = html_.substr(start, end - start);
        const std::optional<char32_t> code = decode_entity(name);
        if (!code) {
            out_.text("&");
            ++pos_;
            return;
        }
        // The ";" is optional. Decoded text is not scanned again, so "&amp;lt;" gives "&lt;" and
        // not "<".
        pos_ = (end < html_.size() && html_[end] == ';') ? end + 1 : end;
        out_.text(utf8_encode(*code));
    }

    // Takes the name without "&" and ";". No result means that it is not an entity and should stay
    // as written, as with "#x" or "#12a".
    static std::optional<char32_t> decode_entity(std::string_view name) {
        if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty()) return std::nullopt;
            uint32_t value = 0;
            for (char d : digits) {
                int v;
                if (d >= '0' && d <= '9')
                    v = d - '0';
                else if (hex && lower(d) >= 'a' && lower(d) <= 'f')
                    v = lower(d) - 'a' + 10;
                else
                    return std::nullopt;
                value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                // Holding the value just above the limit keeps long digit strings from wrapping
                // round into a valid code: 0x110000 * 16 + 15 still fits in 32 bits and is cut
                // back again.
                if (value > 0x10FFFF) value = 0x110000;  // stays out of range
            }
            // A well-formed number that is no valid code point becomes the replacement character
            // instead of staying as text.
            return utf8_valid_code_point(value) ? static_cast<char32_t>(value) : U'\uFFFD';
        }
        // The match is case-sensitive, since "Agrave" and "agrave" are different letters.
        for (const Entity& e : kEntities)
            if (e.name == name) return e.code;
        return std::nullopt;
    }

    void tag() {
        // Comments are handled before the general case because they may hold ">" and quotes. One
        // that is never closed takes the rest of the input.
        if (html_.compare(pos_, 4, "<!--") == 0) {
            const size_t end = html_.find("-->", pos_ + 4);
            pos_ = end == std::string_view::npos ? html_.size() : end + 3;
            return;
        }
        size_t p = pos_ + 1;
        const bool closing = p < html_.size() && html_[p] == '/';
        if (closing) ++p;
        const size_t name_start = p;
        while (p < html_.size() && is_alnum(html_[p])) ++p;
        if (p == name_start && !(p < html_.size() && (html_[p] == '!' || html_[p] == '?'))) {
            // A "<" that opens no tag is text.
            out_.text("<");
            ++pos_;
            return;
        }
        const std::string name = lowered(html_.substr(name_start, p - name_start));
        // The position passes the whole tag before its name is looked at, so the returns below
        // need not move it, and skip_to_closing() starts at the element's content.
        pos_ = end_of_tag(p);
        if (name.empty()) return;  // <!DOCTYPE ...>, <?xml ...?>

        if (!closing && is_hidden(name)) {
            skip_to_closing(name);
            return;
        }
        if (name == "br") {
            out_.forced_newline();
            return;
        }
        // A stray </pre> cannot take the depth below zero, which would keep a later <pre> from
        // being recognised.
        if (name == "pre") pre_depth_ = closing ? std::max(0, pre_depth_ - 1) : pre_depth_ + 1;
        // Only the opening tag gives a space, so the cells of a row stay on one line:
        // "<td>a</td><td>b</td>" gives "a b".
        if (name == "td" || name == "th") {
            if (!closing) out_.space();
            return;
        }
        // Opening and closing tags both ask for the break. The "- " of a list item is text, so it
        // writes the break at once and the item's words follow on the same line.
        if (const Break b = break_of(name); b != Break::None) {
            out_.line_break(b);
            if (name == "li" && !closing) out_.text("- ");
        }
    }

    // The position after the ">" that ends the tag whose attributes start at
    // `p`; quoted attribute values may hold ">".
    size_t end_of_tag(size_t p) const {
        // Holds the quote character that opened the current value, or 0 outside quotes; in
        // title="it's" the apostrophe therefore closes nothing.
        char quote = 0;
        for (; p < html_.size(); ++p) {
            const char c = html_[p];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return p + 1;
            }
        }
        // A tag or quoted value that is never closed takes everything up to the end.
        return html_.size();
    }

    // The content is not parsed, so a "<" inside a script opens no tag. `name` must be in lower
    // case, as the input is lowered for the comparison. Without a closing tag the rest of the
    // input is dropped.
    void skip_to_closing(const std::string& name) {
        const std::string closing = "</" + name;
        for (size_t p = pos_; p < html_.size(); ++p) {
            if (html_[p] == '<' && lowered(html_.substr(p, closing.size())) == closing) {
                pos_ = end_of_tag(p + closing.size());
                return;
            }
        }
        pos_ = html_.size();
    }

    // A view of the caller's bytes, which must stay alive until run() returns.
    std::string_view html_;
    size_t pos_ = 0;
    int pre_depth_ = 0;
    TextBuilder out_;
};

}  // namespace

std::string html_to_text(std::string_view html) {
    return Renderer(html).run();
}

}  // namespace mailstore
