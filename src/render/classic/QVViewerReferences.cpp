// The parts of content XML that stand for more than their markup: the
// reference element "tp" (a link, or a listing, picture or table shown in
// place, described by a reference record of the page) and the declaration
// tokens, whose type names link to their pages.
#include <algorithm>
#include <unordered_map>

#include "docstore/QVXcodeHelper.h"
#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVRenderingError.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/classic/QVContentMarkup.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;
using QVContentMarkup::becomeWithClass;
using QVContentMarkup::unknownMarkup;

// How a reference record is shown is chosen by this group, not by its exact role. Several roles
// share one group; for example, "devLink" and "sampleCode" are handled like "article".
enum class RoleGroup { Page, Symbol, Collection, Article, Link, Listing, Media, Table, Subsection, Task };

// Reads the record's "r" through a table that is built once. The result is nullopt when "r" is
// missing, is not a text, or is not in the table; decodeReferenceElement treats nullopt as unknown
// markup.
std::optional<RoleGroup> roleGroup(const JSON& record) {
  static const std::unordered_map<std::string_view, RoleGroup> groups = {
      {"repoPage", RoleGroup::Page},
      {"symbol", RoleGroup::Symbol},
      {"pseudoSymbol", RoleGroup::Symbol},
      {"containerSymbol", RoleGroup::Symbol},
      {"dictionarySymbol", RoleGroup::Symbol},
      {"restRequestSymbol", RoleGroup::Symbol},
      {"collection", RoleGroup::Collection},
      {"collectionGroup", RoleGroup::Collection},
      {"article", RoleGroup::Article},
      {"devLink", RoleGroup::Article},
      {"sampleCode", RoleGroup::Article},
      {"link", RoleGroup::Link},
      {"codeListing", RoleGroup::Listing},
      {"media", RoleGroup::Media},
      {"table", RoleGroup::Table},
      {"subsection", RoleGroup::Subsection},
      {"task", RoleGroup::Task},
  };
  const JSON* role = QVJSON::find(record, "r");
  if (!role || !role->is_string()) return std::nullopt;
  const auto found = groups.find(role->get_ref<const std::string&>());
  if (found == groups.end()) return std::nullopt;
  return found->second;
}

// Roles whose target is an anchor on the page that holds them ("cd").
bool isAnchorRole(RoleGroup group) {
  // These groups have no page of their own, so linkReference builds a "#id" target or a
  // holder-page target for them when the record has no "ur".
  return group == RoleGroup::Listing || group == RoleGroup::Media || group == RoleGroup::Table ||
         group == RoleGroup::Subsection || group == RoleGroup::Task;
}

bool isLinkTarget(std::string_view target) {
  return target.starts_with('#') || QVString::hasCaseInsensitivePrefix(target, "http://") ||
         QVString::hasCaseInsensitivePrefix(target, "https://") ||
         QVString::hasCaseInsensitivePrefix(target, "ftp://");
}

// A record that is being expanded, for as long as it is.
class Expansion {
 public:
  // The check comes before the push, so a record is never on the stack twice. A record met again
  // while it is still being expanded goes to unknownMarkup.
  Expansion(std::vector<const JSON*>& expanding, const JSON* record) : expanding_(expanding) {
    // A record met again inside its own expansion refers to itself.
    if (std::find(expanding.begin(), expanding.end(), record) != expanding.end()) unknownMarkup();
    expanding_.push_back(record);
  }
  // Pops the last entry, which is only this record's entry when expansions end in reverse order of
  // their start, as scoped locals do.
  ~Expansion() { expanding_.pop_back(); }
  // Copying is deleted so that each push is matched by exactly one pop.
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;

 private:
  // Refers to the viewer's stack, which must outlive this object.
  std::vector<const JSON*>& expanding_;
};

// Tells decodeDeclarationToken how to rewrite each declaration element: as a styled span, as its
// contents alone, as a linked type, or not at all.
enum class Token { Identifier, Type, Number, ParameterName, Keyword, Unwrapped, GenericParameter, LinkedType, Removed };

// The table is built once. Its keys view string literals, so they stay valid for the whole run.
// Element names that are not in it make decodeDeclarationToken return false.
const std::unordered_map<std::string_view, Token>& declarationTokens() {
  static const std::unordered_map<std::string_view, Token> tokens = [] {
    std::unordered_map<std::string_view, Token> table = {
        {"decl.var.parameter.argument_label", Token::Identifier},
        {"tuple.element.argument_label", Token::Identifier},
        {"k", Token::Identifier},
        {"decl.name", Token::Identifier},
        {"decl.generic_type_param.name", Token::Identifier},
        {"rt", Token::Type},
        {"rw", Token::Type},
        {"pt", Token::Type},
        {"decl.var.type", Token::Type},
        {"decl.generic_type_param.constraint", Token::Type},
        {"syntaxtype.number", Token::Number},
        {"pn", Token::ParameterName},
        {"decl.var.parameter.name", Token::ParameterName},
        {"syntaxtype.keyword", Token::Keyword},
        {"decl.generic_type_param", Token::GenericParameter},
        {"ref.protocol", Token::LinkedType},
        {"ref.enum", Token::LinkedType},
        {"dt", Token::LinkedType},
        {"ref.class", Token::LinkedType},
        {"ref.struct", Token::LinkedType},
        {"ref.typealias", Token::LinkedType},
        {"ref.generic_type_param", Token::LinkedType},
        {"syntaxtype.attribute.name", Token::Removed},
        {"syntaxtype.attribute.builtin", Token::Removed},
    };
    // The structure of a declaration, which shows as its text alone.
    for (std::string_view name :
         {"decl.function.returntype", "decl.function.operator.postfix", "decl.struct", "decl.function.method.static",
          "decl.function.operator.prefix", "decl.var.instance", "decl.var.global", "decl.enumelement",
          "decl.function.method.instance", "decl.function.method.class", "decl.protocol", "decl.var.static",
          "decl.var.class", "decl.typealias", "decl.class", "decl.enum", "decl.function.constructor",
          "decl.var.parameter", "decl.var.parameter.type", "tuple.element.type", "tuple.element",
          "decl.associatedtype", "tuple", "decl.generic_type_requirement", "decl.function.subscript",
          "decl.function.free", "decl.function.operator.infix", "constraints", "cs"}) {
      // emplace leaves an entry that is already present unchanged.
      table.emplace(name, Token::Unwrapped);
    }
    return table;
  }();
  return tokens;
}

// The text without the characters markup cannot carry (controls other than
// tab and line breaks, U+FFFE and U+FFFF), which decoded references such as
// "&#1;" give.
std::string withoutNonXMLCharacters(std::string_view text) {
  // Works byte by byte on UTF-8. Other multi-byte characters are copied one byte at a time and
  // come through unchanged. For example, "a\x01b" becomes "ab".
  std::string kept;
  kept.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') continue;
    // These are the UTF-8 encodings of U+FFFE and U+FFFF. The loop's own increment plus the 2
    // added here skips all 3 bytes.
    if (const std::string_view next = text.substr(at, 3); next == "\xEF\xBF\xBE" || next == "\xEF\xBF\xBF") {
      at += 2;
      continue;
    }
    kept += text[at];
  }
  return kept;
}

}  // namespace

// ---- titles ----

std::string QVViewer::titleText(const JSON* title) {
  // A title that renders as content XML gives the text of its whole tree. A tree without a root
  // gives an empty string.
  if (std::optional<QVContentXMLTree> tree = renderContentXMLToXMLElement(title)) {
    return tree->root ? tree->root.stringValue() : std::string();
  }
  // Otherwise the text is the object's "x", or the value itself. get_ref throws unless that value
  // is a string.
  const JSON* text = title->is_object() ? QVJSON::find(*title, "x") : title;
  return withoutNonXMLCharacters(QVString::stringByUnescapingFromHTML(text->get_ref<const std::string&>()));
}

// ---- the reference element ----

void QVViewer::decodeReferenceElement(QVXMLElement element, const JSON* references) {
  // Both "s" (style) and "t" (id) must be present and non-empty, and requireNoAttributesLeft
  // rejects any other attribute.
  const std::optional<std::string> style = element.takeAttribute("s");
  const std::optional<std::string> id = element.takeAttribute("t");
  if (!style || style->empty() || !id || id->empty()) unknownMarkup();
  requireNoAttributesLeft(element);

  // The content value's own map first, then the page's.
  const JSON* record = references ? QVJSON::find(*references, *id) : nullptr;
  // The page-wide map is the one populateReferencesFromJSON fills in grabJSON.
  if (!record) record = QVJSON::find(this->references(), *id);
  // An id that is found in neither map drops the element and its contents without failing.
  if (!record) {
    QVXML::removeFromParent(element);
    return;
  }
  // The guard lives until this method returns, so it covers the nested rendering done by the
  // writers called below.
  const Expansion expansion(expandingReferences_, record);
  const std::optional<RoleGroup> group = roleGroup(*record);
  // A page reference is shown in code voice for every style, and this is decided before the style
  // is checked.
  if (group == RoleGroup::Page) {
    codeVoiceReference(element, *record);
    return;
  }
  if (!group) unknownMarkup();
  // Symbols and collections get symbol styling when linked, and a code child in linkReference.
  const bool isSymbol = group == RoleGroup::Symbol || group == RoleGroup::Collection;
  if (*style == "lk") {
    linkReference(element, *id, *record, isSymbol, isAnchorRole(*group));
  } else if (*style == "r") {
    if (isAnchorRole(*group) || (group == RoleGroup::Article && QVJSON::find(*record, "ur"))) {
      linkReference(element, *id, *record, isSymbol, isAnchorRole(*group));
    } else {
      if (group == RoleGroup::Link) unknownMarkup();
      codeVoiceReference(element, *record);
    }
  } else if (*style == "in") {
    inlineReference(element, *id, *record);
  } else {
    unknownMarkup();
  }
}

// The reference's title in code voice, without a link.
void QVViewer::codeVoiceReference(QVXMLElement element, const JSON& record) {
  // Replaces the element's name, its attributes and all its content with the title text.
  const std::string title = titleText(QVJSON::find(record, "t"));
  element.setName("code");
  element.setAttributes({{"class", "reference"}});
  element.setStringValue(title);
}

void QVViewer::linkReference(QVXMLElement element, const std::string& id, const JSON& record, bool isSymbol,
                             bool isAnchor) {
  // The element is renamed first. Unlinked references later become "em", or are replaced by their
  // "code" child.
  element.setName("a");
  std::optional<std::string> target;
  // A present "ur" must be a text. After trimming it may be empty, but a non-empty one must pass
  // isLinkTarget.
  if (const JSON* url = QVJSON::find(record, "ur")) {
    if (!url->is_string()) unknownMarkup();
    target = QVString::trimWhitespace(url->get_ref<const std::string&>());
    if (!target->empty() && !isLinkTarget(*target)) unknownMarkup();
  } else if (isAnchor) {
    // An anchor of this page, or of the page that holds it.
    const JSON* holder = QVJSON::find(record, "cd");
    const JSON* page = QVJSON::find(json(), "i");
    const std::string holderId = holder ? decimalText(*holder).value_or("") : "";
    const std::string pageId = page ? decimalText(*page).value_or("") : "";
    // The ids are compared as decimal text. For example, "cd" 12 on a page whose "i" is 7 targets
    // the topic 12 page with "#id" appended, and a missing or equal holder gives just "#id". When
    // neither branch runs, target stays nullopt.
    if (!holderId.empty() && holderId != pageId) {
      target = convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
          "quor-apple-api://load?topic_id=%@&language=%@#%@", {holderId, currentLanguage().value_or(""), id}));
    } else {
      target = "#" + id;
    }
  }
  const std::optional<std::string> local = tryToMakeOnlineURLLocal(target, false);
  // "xp": do not link.
  const bool linked = !QVViewerPageData::isTrue(QVJSON::find(record, "xp")) &&
                      (local || QVXcodeHelper::sharedXcodeHelper().requestKeyForTopicId(id, "any"));
  if (linked) {
    std::vector<std::pair<std::string, std::string>> attributes;
    if (local && local->starts_with("file://")) {
      // The host opens local files through its script bridge. The file URL
      // was escaped where it was made local; escaping it here again changes
      // nothing then, and keeps any other file URL inside the script's
      // string. The attribute itself is escaped as it is written.
      attributes = {{"href", "#"},
                    {"onclick", QVFormat::format("window.quor.jsGoToURL_('%@'); return false;",
                                                 {QVEscape::fileURLInScriptAttribute(*local)})}};
    } else if (local && !local->empty()) {
      // An empty local URL falls through to the internal link built from the id.
      attributes = {{"href", *local}};
    } else {
      attributes = {{"href", makeQuorLink(id, std::nullopt, std::nullopt, currentLanguage(), std::nullopt)}};
    }
    if (isSymbol) attributes.emplace_back("class", "symbol-name");
    element.setAttributes(attributes);
  }

  const JSON* title = QVJSON::find(record, "t");
  const JSON* titleMarkup = title ? QVJSON::find(*title, "x") : nullptr;
  // A title whose "x" is missing, null or an empty text removes the element entirely, even when it
  // would have been linked.
  if (!titleMarkup || titleMarkup->is_null() || (titleMarkup->is_string() && titleMarkup->get_ref<const std::string&>().empty())) {
    QVXML::removeFromParent(element);
    return;
  }
  const std::string text = titleText(title);
  // Whatever the element held is replaced by the title text.
  element.removeAllChildren();
  if (isSymbol) {
    QVXMLElement code = element.appendElement("code");
    code.setStringValue(text);
    if (!linked) {
      code.setAttribute("class", "code-voice");
      // An unlinked symbol keeps only its "code" child, and the "a" wrapper is dissolved.
      QVXML::replaceSelfWithContents(element);
    }
  } else {
    element.appendText(text);
    if (!linked) {
      element.setName("em");
      element.removeAllAttributes();
    }
  }
}

void QVViewer::inlineReference(QVXMLElement element, const std::string& id, const JSON& record) {
  // The dereference relies on decodeReferenceElement having rejected a record with no group before
  // calling here.
  const RoleGroup group = *roleGroup(record);
  // The caption goes first, whatever follows it.
  const JSON* abstract = QVJSON::find(record, "a");
  const JSON* title = QVJSON::find(record, "t");
  // A caption needs both "a" and a "t" that has "x". It is appended before any content, so it
  // comes first in the figure, but it is discarded too when the element is removed below.
  if (abstract && title && QVJSON::find(*title, "x")) {
    const std::string titleString = titleText(title);
    std::optional<QVContentXMLTree> caption = renderContentXMLToXMLElement(abstract);
    if (!caption) unknownMarkup();
    QVXMLElement figcaption = element.appendElement("figcaption");
    QVXMLElement strong = figcaption.appendElement("strong");
    strong.setAttribute("class", "caption-title");
    strong.setStringValue(titleString);
    QVXMLElement content = figcaption.appendElement("div");
    content.setAttribute("class", "caption-content");
    content.appendChild(caption->root);
  }

  switch (group) {
    case RoleGroup::Listing: {
      const JSON* listing = QVJSON::find(record, "cl");
      // A listing without "cl" or without "cl"'s "x" removes the element.
      if (!listing || !QVJSON::find(*listing, "x")) {
        QVXML::removeFromParent(element);
        return;
      }
      std::optional<QVContentXMLTree> code = renderContentXMLToXMLElement(listing);
      if (!code) unknownMarkup();
      element.setName("figure");
      element.setAttributes({{"id", id}});
      QVXMLElement holder = element.appendElement("div");
      holder.setAttribute("class", "code-listing");
      holder.appendChild(code->root);
      return;
    }
    case RoleGroup::Media: {
      // Every medium is shown as a picture, whatever its "type".
      const JSON* variants = QVJSON::find(record, "mp");
      // A medium without "mp" removes the element.
      if (!variants) {
        QVXML::removeFromParent(element);
        return;
      }
      const std::string width = renderText(QVJSON::find(*variants, "w"));
      const std::string height = renderText(QVJSON::find(*variants, "h"));
      const JSON* source = nullptr;
      // The first of "2x", "1x" or "original" that is present is taken, even when it is not a
      // text. A non-text source then gives no data, and the element is removed.
      for (const char* scale : {"2x", "1x", "original"}) {
        if ((source = QVJSON::find(*variants, scale))) break;
      }
      std::optional<std::string> data;
      if (source && source->is_string()) {
        data = QVXcodeHelper::sharedXcodeHelper().imageBase64StringForHref(source->get<std::string>());
      }
      if (!data) {
        QVXML::removeFromParent(element);
        return;
      }
      std::vector<std::pair<std::string, std::string>> attributes = {
          {"class", "centered-block quor-ignore-dark-mode"}, {"width", width}, {"height", height}, {"src", *data}};
      // The alt text is the plain text of "al", read through titleText.
      if (const JSON* alternative = QVJSON::find(record, "al")) attributes.emplace_back("alt", titleText(alternative));
      element.setName("figure");
      element.setAttributes({{"id", id}});
      element.appendElement("img").setAttributes(attributes);
      return;
    }
    case RoleGroup::Table: {
      // A table that does not render as content XML fails instead of being removed.
      std::optional<QVContentXMLTree> table = renderContentXMLToXMLElement(QVJSON::find(record, "tb"));
      if (!table) unknownMarkup();
      element.setName("figure");
      element.setAttributes({{"id", id}});
      element.appendChild(table->root);
      return;
    }
    default:
      // Any other group, for example a symbol shown with style "in", is unknown markup.
      unknownMarkup();
  }
}

// ---- declaration tokens ----

bool QVViewer::decodeDeclarationToken(QVXMLElement element) {
  // Returns false so that the caller can handle a name that is not a declaration token. Every
  // token it does handle returns true.
  const auto token = declarationTokens().find(element.name());
  if (token == declarationTokens().end()) return false;
  switch (token->second) {
    case Token::Identifier:
      requireNoAttributesLeft(element);
      becomeWithClass(element, "span", "syntax-identifier");
      break;
    case Token::Type:
      // Plain type names never link: a USR here is not understood.
      if (!element.takeAttribute("usr").value_or("").empty()) unknownMarkup();
      requireNoAttributesLeft(element);
      becomeWithClass(element, "span", "syntax-type");
      break;
    case Token::Number:
      requireNoAttributesLeft(element);
      becomeWithClass(element, "span", "syntax-number");
      break;
    case Token::ParameterName:
      requireNoAttributesLeft(element);
      becomeWithClass(element, "span", "syntax-param-name");
      break;
    case Token::Keyword:
      requireNoAttributesLeft(element);
      becomeWithClass(element, "span", "syntax-keyword");
      break;
    case Token::Unwrapped:
      requireNoAttributesLeft(element);
      QVXML::replaceSelfWithContents(element);
      break;
    case Token::GenericParameter:
      // The generic parameter's "usr" is dropped unchecked, and only its contents stay.
      element.takeAttribute("usr");
      requireNoAttributesLeft(element);
      QVXML::replaceSelfWithContents(element);
      break;
    case Token::LinkedType: {
      const std::string usr = element.takeAttribute("usr").value_or("");
      const std::string topicId = element.takeAttribute("t").value_or("");
      // "kind" is accepted and discarded.
      element.takeAttribute("kind");
      requireNoAttributesLeft(element);
      becomeWithClass(element, "span", "syntax-type");
      // The topic id decides when there is one; the USR only without it.
      QVXcodeHelper& store = QVXcodeHelper::sharedXcodeHelper();
      const std::string language = currentLanguage().value_or("");
      std::optional<std::string> key;
      // The topic-id lookup uses the current language. A USR is looked up only when there is no
      // topic id.
      if (!topicId.empty()) {
        key = store.requestKeyForTopicId(topicId, language);
      } else if (!usr.empty()) {
        key = store.requestKeyForUSR(usr);
      }
      // The link goes inside the span and takes its children, so the span stays the outer element.
      // An empty key leaves the type unlinked.
      if (key && !key->empty()) {
        QVXMLElement link = element.createElement("a");
        link.setAttribute("href", convertQuorLinkToLocalDumpIfAppropriate(QVFormat::format(
                                      "quor-apple-api://load?request_key=%@&language=%@", {*key, language})));
        QVXML::wrapChildrenInElement(element, link);
      }
      break;
    }
    case Token::Removed:
      requireNoAttributesLeft(element);
      // Attribute names are removed together with their contents.
      QVXML::removeFromParent(element);
      break;
  }
  return true;
}
