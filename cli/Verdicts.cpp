/*
 * Turns the outcome of one check into an exit status, lines of text or a JSON object. All three
 * results start from the same Checked value and the same mask of required properties, and
 * missing() works out the lacking bits for each, so they agree with one another. An absent verdict
 * is tested before it is read: it gives status 1, no text, and JSON that carries the failure
 * instead.
 */
#include "cli/Verdicts.h"

#include "core/MessageText.h"

namespace cli {
namespace {

// The name as given where it is UTF-8, so that a script finds it as it named it; otherwise as the
// verdict line shows it, in single quotes as a shell reads it back, so that the string is text.
std::string fileField(std::string_view file)
{
    using namespace core::MessageText;
    return json(isUtf8(file) ? std::string(file) : quoted(file));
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
    // Reached from the NotASquare case. With no default label, a compiler can warn of a Kind added
    // without a case.
    return "not a square";
}

// The required properties the square lacks.
unsigned missing(const Checked& checked, unsigned required)
{
    // Without a verdict the properties count as 0, so every required bit is missing. Required
    // 0b110 against properties 0b011 leaves 0b100.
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
        lines += "; not " + check::propertyList(lacking, " or ", &check::NamedProperty::shown) + ", as required";
    // The line feed waits until here because the clause on missing properties still belongs to the
    // verdict's line.
    lines += '\n';
    if (explain)
        for (const std::string& why : verdict.explanations)
            lines += shownName + ": " + why + '\n';
    return lines;
}

std::string verdictJson(const Checked& checked, unsigned required)
{
    using core::MessageText::json;
    // Null when there is no verdict, so each field below tests the pointer before reading through
    // it.
    const check::Verdict* verdict = checked.verdict ? &*checked.verdict : nullptr;
    const auto boolean = [](bool value) { return value ? "true" : "false"; };
    const auto names = [](unsigned properties) {
        std::string list;
        for (const check::NamedProperty& named : check::PropertyNames)
            if (properties & named.property)
                list += (list.empty() ? "" : ",") + json(named.name);
        return "[" + list + "]";
    };
    std::string object = "{\"file\":" + fileField(checked.file) + ",\"verdict\":" + json(kindName(checked));
    // Order and sum go together: without a sum both are null, whatever the order holds.
    const bool square = verdict && verdict->sum;
    object += ",\"order\":" + (square ? std::to_string(verdict->order) : "null");
    object += ",\"sum\":" + (square ? check::decimal(*verdict->sum) : "null");
    // The std::string is needed, as boolean() returns a char pointer and two pointers cannot be
    // added.
    object += std::string(",\"properties\":{\"semi-magic\":") + boolean(verdict && verdict->semiMagic()) +
              ",\"magic\":" + boolean(verdict && verdict->magic());
    for (const check::NamedProperty& named : check::PropertyNames)
        object += "," + json(named.name) + ":" + boolean(verdict && (verdict->properties & named.property));
    // Here null means a verdict without a fault; an unreadable file gives its failure text.
    object += "},\"fault\":";
    if (!verdict)
        object += json(checked.failure);
    else
        object += verdict->fault.empty() ? "null" : json(verdict->fault);
    object += ",\"explain\":[";
    if (verdict)
        for (std::size_t k = 0; k < verdict->explanations.size(); ++k)
            object += (k == 0 ? "" : ",") + json(verdict->explanations[k]);
    object += "],\"missing\":" + names(missing(checked, required));
    return object + ",\"status\":" + std::to_string(statusOf(checked, required)) + "}\n";
}

}  // namespace cli
