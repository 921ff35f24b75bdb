#include "cli/Verdicts.h"

#include "core/MessageText.h"

#include <cstdio>

namespace cli {
namespace {

// A JSON string of UTF-8 text (RFC 8259). The C0 and C1 controls and DEL are written as escapes,
// so that a line shown on a terminal cannot act on it.
std::string jsonString(std::string_view text)
{
    std::string json = "\"";
    const auto escaped = [&](unsigned code) {
        char escape[7];
        std::snprintf(escape, sizeof escape, "\\u%04x", code);
        json += escape;
    };
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        const auto next = k + 1 < text.size() ? static_cast<unsigned char>(text[k + 1]) : 0;
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\t') {
            json += "\\t";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            escaped(c);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            escaped(next);  // U+0080 to U+009F
            ++k;
        } else {
            json += static_cast<char>(c);
        }
    }
    return json + '"';
}

// The name as given where it is UTF-8, so that a script finds it as it named it; otherwise as the
// verdict line shows it, in single quotes as a shell reads it back, so that the string is text.
std::string fileField(std::string_view file)
{
    return jsonString(core::MessageText::isUtf8(file) ? std::string(file) : core::MessageText::quoted(file));
}

std::string_view kindName(const Checked& checked)
{
    if (!checked.verdict)
        return "unreadable";
    switch (checked.verdict->kind) {
    case check::Verdict::Kind::Magic:
        return "magic";
    case check::Verdict::Kind::SemiMagic:
        return "semi-magic";
    case check::Verdict::Kind::NotMagic:
        return "not magic";
    case check::Verdict::Kind::NotASquare:
        break;
    }
    return "not a square";
}

// The required properties the square lacks.
unsigned missing(const Checked& checked, unsigned required)
{
    return required & ~(checked.verdict ? checked.verdict->properties : 0u);
}

}  // namespace

int statusOf(const Checked& checked, unsigned required)
{
    return checked.verdict && checked.verdict->magic() && missing(checked, required) == 0 ? 0 : 1;
}

std::string verdictLines(const std::string& shownName, const Checked& checked, unsigned required, bool explain)
{
    if (!checked.verdict)
        return {};
    const check::Verdict& verdict = *checked.verdict;
    std::string lines = shownName + ": " + verdict.text();
    // Of a square that is not magic, the line already says why it fails.
    if (const unsigned lacking = missing(checked, required); verdict.magic() && lacking != 0)
        lines += "; not " + check::propertyList(lacking, " or ") + ", as required";
    lines += '\n';
    if (explain)
        for (const std::string& why : verdict.explanations)
            lines += shownName + ": " + why + '\n';
    return lines;
}

std::string verdictJson(const Checked& checked, unsigned required)
{
    const check::Verdict* verdict = checked.verdict ? &*checked.verdict : nullptr;
    const auto boolean = [](bool value) { return value ? "true" : "false"; };
    std::string json = "{\"file\":" + fileField(checked.file) + ",\"verdict\":" + jsonString(kindName(checked));
    const bool square = verdict && verdict->sum;
    json += ",\"order\":" + (square ? std::to_string(verdict->order) : "null");
    json += ",\"sum\":" + (square ? check::decimal(*verdict->sum) : "null");
    json += std::string(",\"properties\":{\"semi-magic\":") + boolean(verdict && verdict->semiMagic()) +
            ",\"magic\":" + boolean(verdict && verdict->magic());
    for (const check::NamedProperty& named : check::PropertyNames)
        json += "," + jsonString(named.name) + ":" + boolean(verdict && (verdict->properties & named.property));
    json += "},\"fault\":";
    if (!verdict)
        json += jsonString(checked.failure);
    else
        json += verdict->fault.empty() ? "null" : jsonString(verdict->fault);
    json += ",\"explain\":[";
    if (verdict)
        for (std::size_t k = 0; k < verdict->explanations.size(); ++k)
            json += (k == 0 ? "" : ",") + jsonString(verdict->explanations[k]);
    json += "],\"missing\":[";
    bool first = true;
    for (const check::NamedProperty& named : check::PropertyNames)
        if (missing(checked, required) & named.property) {
            json += (first ? "" : ",") + jsonString(named.name);
            first = false;
        }
    return json + "],\"status\":" + std::to_string(statusOf(checked, required)) + "}\n";
}

}  // namespace cli
