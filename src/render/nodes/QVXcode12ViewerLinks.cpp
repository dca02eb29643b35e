// Links: the internal URL forms of store and DocC pages, the page's
// reference records, and symbol links with their badges.
#include <algorithm>

#include "foundation/QVHTML.h"
#include "foundation/QVJSON.h"
#include "foundation/QVString.h"
#include "foundation/QVStringCase.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"
#include "render/nodes/QVNodeValues.h"
#include "render/nodes/QVXcode12Viewer.h"

using QVNodeValues::replaceOccurrences;
using QVNodeValues::isText;

namespace {

// The query of a link: after its first "?", before its first "#".
std::string_view queryOf(std::string_view link) {
  // For example, "load?a=1&b=2#x" gives "a=1&b=2".
  const size_t question = link.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = link.substr(question + 1);
  return query.substr(0, query.find('#'));
}

// The value of the query parameter named exactly `name`; nullopt when the
// query has no such parameter. Unlike a plain search for "name=", text that
// merely holds "name=" inside another parameter's value is not taken for it.
std::optional<std::string_view> parameterValue(std::string_view link, std::string_view name) {
  std::string_view query = queryOf(link);
  // Each pair's whole name is compared, and a pair without "=" is skipped. For example,
  // "?a=base_path=1&base_path=2" gives "2". An empty value such as "base_path=" gives "", not
  // nullopt.
  while (true) {
    const size_t ampersand = query.find('&');
    std::string_view pair = query.substr(0, ampersand);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
    if (ampersand == std::string_view::npos) return std::nullopt;
    query.remove_prefix(ampersand + 1);
  }
}

// Splits a DocC path from the fragment it may carry ("#frag", or "%23frag"
// once escaped): `path` keeps what comes before, the answer is the fragment
// without its mark.
std::optional<std::string> takeFragment(std::string& path) {
  const size_t hash = path.find('#');
  const size_t escaped = path.find("%23");
  // The earlier of the two marks wins. For example, "a%23b#c" splits at "%23", leaving the path
  // "a" and the fragment "b#c".
  const size_t at = std::min(hash, escaped);
  if (at == std::string::npos) return std::nullopt;
  std::string fragment = path.substr(at + (at == hash ? 1 : 3));
  path.erase(at);
  return fragment;
}

}  // namespace

// ---- escaping and link forms ----

std::string QVXcode12Viewer::addPercentEscapesToRequestKey(std::string_view key) const {
  // Undo what renderText escaped, so that a URL shown on the page first
  // gives the same link.
  return QVString::stringByEscapingQueryDelimiters(QVEscape::decodedTextContent(key));
}

std::string QVXcode12Viewer::escapedBasePath() const {
  // The base path came decoded from the page's URL, not from page text, so
  // there is nothing to undo. The legacy escaping keeps "&", which would end
  // the value inside the link.
  return QVString::stringByEscapingQueryDelimiters(QVString::stringByAddingPercentEscapes(basePath().value_or("")));
}

std::string QVXcode12Viewer::adjustQuorLinkIfNeeded(std::string_view link) const {
  // Whether a DocC file is set alone decides the link form.
  return docCFile() ? adjustDocCLink(link) : adjustStoreLink(link);
}

std::string QVXcode12Viewer::adjustDocCLink(std::string_view link) const {
  std::string adjusted(link);
  std::optional<std::string> fragment;
  // Tutorials live beside the documentation folder, whatever form their
  // identifiers take.
  std::optional<std::string> tutorialPath;
  std::optional<std::string> keyFragment;
  std::string key;
  std::string keyPath;
  if (QVString::contains(adjusted, "request_key=")) {
    // The key runs from the first "request_key=" to the next "&", so any fragment stays in `key`
    // while keyPath loses it.
    key = QVString::substringToString(QVString::substringFromString(adjusted, "request_key="), "&");
    keyPath = key;
    keyFragment = takeFragment(keyPath);
    tutorialPath = docCTutorialPath(keyPath);
  }
  if (tutorialPath || QVString::contains(adjusted, "request_key=doc://") ||
      QVString::contains(adjusted, "request_key=/documentation/")) {
    fragment = std::move(keyFragment);
    const std::string file =
        (tutorialPath ? *tutorialPath
                      : QVString::lowercaseString(QVString::substringFromString(keyPath, "/documentation/"))) +
        ".json";
    // The whole key is replaced, fragment included, so that the fragment is re-added only at the
    // end of the link.
    replaceOccurrences(adjusted, "request_key=" + key, "docc_file=" + file);
    if (!parameterValue(adjusted, "base_path")) {
      const size_t load = adjusted.find("load?");
      // The base path is inserted right after "load?", and only when the link has none.
      if (load != std::string::npos) adjusted.insert(load + 5, "base_path=" + escapedBasePath() + "&");
    }
  }
  // A fragment already in the link stays at its end, behind the language.
  if (!fragment) {
    if (const size_t hash = adjusted.find('#'); hash != std::string::npos) {
      fragment = adjusted.substr(hash + 1);
      adjusted.erase(hash);
    }
  }
  if (!parameterValue(adjusted, "language")) {
    adjusted += "&language=";
    // With no current language, the text "(null)" is written.
    adjusted += currentLanguage().value_or("(null)");
  }
  if (fragment) {
    const std::optional<std::string>& printedFile = sharedViewer().docCFile();
    const std::optional<std::string_view> linkedFile = parameterValue(adjusted, "docc_file");
    // When the linked file, once decoded, is the page the shared viewer shows, the link shrinks to
    // the bare fragment.
    if (printedFile && linkedFile && QVString::stringByReplacingPercentEscapes(*linkedFile) == *printedFile) {
      return "#" + *fragment;
    }
    adjusted += "#" + *fragment;
  }
  return adjusted;
}

std::string QVXcode12Viewer::adjustStoreLink(std::string_view link) const {
  std::string adjusted(link);
  replaceOccurrences(adjusted, "doc://com.apple.documentation/", "");
  std::string_view prefix = "request_key=ls/documentation";
  if (!QVString::contains(adjusted, "language=swift") &&
      (QVString::contains(adjusted, "language=occ") || currentLanguage() != "swift")) {
    prefix = "request_key=lc/documentation";
  }
  replaceOccurrences(adjusted, "request_key=documentation", prefix);
  if (const std::optional<std::string>& printedKey = sharedViewer().requestKey();
      printedKey && QVString::contains(adjusted, "request_key=" + *printedKey + "#")) {
    std::string samePage = "#";
    // A link to the printed key followed by "#" keeps only the text from its first "#".
    samePage += QVString::substringFromString(adjusted, "#");
    return samePage;
  }
  return adjusted;
}

std::string QVXcode12Viewer::requestKeyFromIdentifier(std::string_view identifier) const {
  const std::string adjusted = adjustQuorLinkIfNeeded(std::string(QVPageURL::kRequestKeyLinkPrefix) + std::string(identifier));
  // The prefix's length is cut from the front of the adjusted link, whatever that link became.
  return QVString::substringFromQuorIndex(adjusted, QVString::length(QVPageURL::kRequestKeyLinkPrefix));
}

// ---- references ----

const nlohmann::json* QVXcode12Viewer::referenceForPath(std::string_view path) const {
  const nlohmann::json* references = QVJSON::find(json(), "references");
  if (!references) return nullptr;
  const nlohmann::json* reference = QVJSON::find(*references, path);
  if (!reference && !path.starts_with("doc://") && !path.starts_with("devLink") && !path.starts_with("link-")) {
    std::string key = "doc://com.apple.documentation";
    if (!path.starts_with('/')) key += '/';
    key += path;
    reference = QVJSON::find(*references, key);
  }
  // A record that is not an object counts as missing.
  return reference && reference->is_object() ? reference : nullptr;
}

bool QVXcode12Viewer::referenceShouldBeMonospaced(const nlohmann::json& reference) {
  const nlohmann::json* titleStyle = QVJSON::find(reference, "titleStyle");
  // An explicit titleStyle decides first, then a link type means no monospace, and otherwise only
  // the kind "symbol" gives monospace.
  if (isText(titleStyle, "symbol")) return true;
  if (isText(titleStyle, "title")) return false;
  if (isText(QVJSON::find(reference, "type"), "link")) return false;
  return renderText(QVJSON::find(reference, "kind")) == "symbol";
}

std::string QVXcode12Viewer::outsideURL(const nlohmann::json* url) {
  // Only a scripting URL is replaced, with "#". Everything else is rendered as text.
  if (url && url->is_string() && QVNodeValues::isScriptingURL(url->get_ref<const std::string&>())) return "#";
  return renderText(url);
}

std::string QVXcode12Viewer::hrefForReference(const nlohmann::json& reference) {
  const nlohmann::json* url = QVJSON::find(reference, "url");
  // A link to "/documentation", or to "/tutorials/" in a DocC page, stays internal with its
  // leading slash dropped. Any other link is treated as outside.
  if (isText(QVJSON::find(reference, "type"), "link")) {
    if (url && url->is_string() && (url->get_ref<const std::string&>().starts_with("/documentation") ||
                                    (docCFile() && url->get_ref<const std::string&>().starts_with("/tutorials/")))) {
      return hrefForIdentifier(QVString::substringFromQuorIndex(url->get_ref<const std::string&>(), 1));
    }
    return outsideURL(url);
  }
  return hrefForIdentifier(QVString::substringFromQuorIndex(renderText(url), 1));
}

std::string QVXcode12Viewer::hrefForIdentifier(std::string_view identifier) const {
  // A store page builds the request-key link and lets adjustStoreLink finish it.
  if (!docCFile()) {
    return adjustQuorLinkIfNeeded(std::string(QVPageURL::kRequestKeyLinkPrefix) + addPercentEscapesToRequestKey(identifier));
  }
  std::string path(identifier);
  // A module may itself be named "tutorials": only what lies outside the
  // documentation folder can be a tutorial.
  const bool documentationPage = QVString::hasCaseInsensitivePrefix(path, "documentation/");
  if (documentationPage) path = QVString::substringFromString(path, "documentation/");
  const std::optional<std::string> fragment = takeFragment(path);
  if (!documentationPage) {
    if (std::optional<std::string> tutorialPath = docCTutorialPath(path)) path = std::move(*tutorialPath);
  }
  // For example, "documentation/Foo#bar" becomes docc_file=Foo.json with "#bar" after the
  // language.
  std::string href = QVFormat::format("quor-apple-api://load?base_path=%@&docc_file=%@.json&language=%@",
                                      {escapedBasePath(), addPercentEscapesToRequestKey(path), currentLanguage()});
  if (fragment) href += "#" + *fragment;
  return href;
}

// ---- symbol links ----

std::string QVXcode12Viewer::htmlLinkForReference(const nlohmann::json& reference, bool wantsPlainLink,
                                                  bool wantsStrikethrough, bool wantsFragments,
                                                  const std::optional<std::string>& text) {
  // Asking for a plain link turns monospacing off, whatever the reference says.
  const bool monospaced = !wantsPlainLink && referenceShouldBeMonospaced(reference);
  const std::string href = QVEscape::attributeValue(hrefForReference(reference));
  std::string label = renderText(QVJSON::find(reference, "title"));
  if (wantsFragments) {
    // When the reference has fragments, they replace its title.
    if (const nlohmann::json* fragments = QVJSON::find(reference, "fragments")) label = renderJSONToHTML(fragments);
  }
  // A non-empty caller text takes the place of both the title and the fragments.
  const std::string& content = text && !text->empty() ? *text : label;

  std::string link = "<a class='symbol-name ";
  if (wantsStrikethrough) link += "symbol-deprecated";
  link += "' href='";
  link += href;
  link += "'>";
  if (monospaced) link += "<code>";
  link += content;
  if (monospaced) link += "</code>";
  link += "</a>";
  return link;
}

std::string QVXcode12Viewer::htmlLinkWithViolatorsForReference(const nlohmann::json& reference) {
  const bool deprecated = QVNodeValues::boolValue(QVJSON::find(reference, "deprecated"));
  // The link is struck through only when the reference is deprecated, and it always shows
  // fragments.
  std::string link = htmlLinkForReference(reference, false, deprecated, true, std::nullopt);
  if (deprecated) {
    link +=
        "<span class='violator violator-inline violator-deprecated symbol-violator symbol-data-inline'>"
        "Deprecated</span>";
  }
  if (QVNodeValues::boolValue(QVJSON::find(reference, "beta"))) {
    link += "<span class='violator violator-inline violator-beta symbol-violator symbol-data-inline'>Beta</span>";
  }
  if (QVNodeValues::boolValue(QVJSON::find(reference, "required"))) {
    link +=
        "<span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>"
        "Required</span>";
  }
  // Default implementations share the required badge's classes.
  if (QVNodeValues::boolValue(QVJSON::find(reference, "defaultImplementations"))) {
    link +=
        "<span class='violator violator-inline violator-required symbol-violator symbol-data-inline'>"
        "Default Implementation Provided</span>";
  }
  return link;
}

// ---- links of the classic renderer's message set ----

std::string QVXcode12Viewer::makeQuorLink(const std::optional<std::string>& topicId,
                                          const std::optional<std::string>& containerId,
                                          const std::optional<std::string>& requestKey,
                                          const std::optional<std::string>& language,
                                          const std::optional<std::string>& hash) {
  // Asked of the active renderer, whose registration the classic one holds.
  if (topicId && QVViewer::sharedViewer().previewedSymbolIds().contains(*topicId)) return "#quor_" + *topicId;
  // A request key takes priority over the topic and container ids.
  if (requestKey) {
    return adjustQuorLinkIfNeeded(std::string(QVPageURL::kRequestKeyLinkPrefix) + addPercentEscapesToRequestKey(*requestKey));
  }
  std::string fragment;
  // With a container, the link loads the container and uses the topic id as its fragment.
  // Otherwise the hash, if any, becomes the fragment.
  if (containerId) {
    fragment = QVFormat::format("#%@", {topicId});
  } else if (hash) {
    fragment = "#" + *hash;
  }
  return adjustQuorLinkIfNeeded(QVFormat::format("quor-apple-api://load?topic_id=%@&language=%@%@",
                                                 {containerId ? containerId : topicId, language, fragment}));
}

std::optional<std::string> QVXcode12Viewer::tryToMakeOnlineURLLocal(const std::optional<std::string>& url,
                                                                    bool isStringAnchorHack) {
  // This passes the arguments on with true as the third argument.
  return onlineURLMadeLocal(url, isStringAnchorHack, true);
}
