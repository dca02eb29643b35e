// The main column of a classic page beside its sidebar (abstract, sample
// download, deprecation, declaration or type details, availability
// constraints, parameters, return value, possible values, overview with its
// sub-sections) and the inline preview, which shows the same body of a linked
// page inside a symbol row, with its availability and See Also.
#include <array>
#include <cstdint>

#include "docstore/QVXcodeHelper.h"
#include "foundation/GBCommandLineParser.h"
#include "foundation/QVFormat.h"
#include "foundation/QVHosts.h"
#include "foundation/QVJSON.h"
#include "foundation/QVPaths.h"
#include "foundation/QVPlist.h"
#include "foundation/QVString.h"
#include "render/QVEscape.h"
#include "render/classic/QVViewer.h"
#include "render/classic/QVViewerHelper.h"
#include "render/classic/QVViewerPageData.h"

namespace {

using JSON = nlohmann::json;
using QVEscape::attributeValue;
using QVViewerPageData::contentText;
using QVViewerPageData::elementsOf;
using QVViewerPageData::hasElements;
using QVViewerPageData::member;
using QVViewerPageData::stringMember;

constexpr std::string_view kRule = "<hr class='topic-abstract-rule' aria-hidden='true'>";

// The CFBundleShortVersionString of the Xcode the store belongs to, when its
// Info.plist can be read.
std::optional<std::string> xcodeShortVersion() {
  const std::optional<std::string>& xcode = QVXcodeHelper::sharedXcodeHelper().xcodePath();
  if (!xcode) return std::nullopt;
  const std::optional<JSON> info = QVPlist::readFile(QVPaths::appendingPathComponent(*xcode, "Contents/Info.plist"));
  if (!info) return std::nullopt;
  return stringMember(*info, "CFBundleShortVersionString");
}

}  // namespace

int64_t QVViewer::sampleCodeXcodeVersion(const std::optional<std::string>& shortVersion) {
  if (!shortVersion) return 0;
  std::string version = *shortVersion;
  // "12.4" counts as "12.4.0"; "12" as "12.0", whose minor part is the
  // whole text before the last dot, "12", again.
  if (QVString::substringFromString(version, ".").find('.') == std::string::npos) version += ".0";
  const std::string head = QVString::substringToLastOccurrenceOfString(version, ".");
  const auto part = [](const std::string& text) {
    return static_cast<uint64_t>(GBCommandLineParser::integerValue(text));
  };
  const uint64_t patch = part(QVString::substringFromLastOccurrenceOfString(version, "."));
  const uint64_t minor = part(QVString::substringFromLastOccurrenceOfString(head, "."));
  const uint64_t major = part(QVString::substringToString(head, "."));
  return static_cast<int64_t>(major * 1000000 + minor * 1000 + patch);
}

// ---- the page's column and the preview ----

void QVViewer::writeMainColumn() {
  writeColumnBody(BodyPlace::Page);
  // The column, then the row it shares with the sidebar.
  appendFormat("</div>");
  appendFormat("</div>");
}

void QVViewer::writePreview() {
  writeColumnBody(BodyPlace::Preview);
  writeAvailability();
  writeSeeAlso(BodyPlace::Preview);
  appendFormat("</div>");
  appendFormat("</div>");
}

void QVViewer::writeColumnBody(BodyPlace place) {
  writeAbstractBlock(place);
  const JSON* deprecation = QVJSON::find(json(), "ds");
  if (contentText(deprecation)) appendFormat("%@", {renderContentXML(deprecation)});
  const bool declarationsShown = writeDeclarations(place);
  writeAvailabilityConstraints();
  writeParameters();
  writeReturnValue();
  if (place == BodyPlace::Page) writePossibleValues();
  writeOverview(place, declarationsShown);
}

void QVViewer::writeAbstractBlock(BodyPlace place) {
  if (place == BodyPlace::Preview) appendFormat("<div class='section section-content row'>");
  appendFormat("<div class='primarycontent column large-9 medium-9 small-12 large-pull-3 medium-pull-3 small-pull-0'>");
  appendFormat("<div class='topic-abstract'>");
  const JSON* abstract = QVJSON::find(json(), "a");
  if (contentText(abstract)) {
    appendFormat("%@", {renderContentXML(abstract)});
  } else if (!member(json(), "o")) {
    appendFormat("<p class='no-overview'>No overview available.</p>");
  }
  if (place == BodyPlace::Page) {
    writeSampleDownload();
    if (QVViewerPageData::isTrue(QVJSON::find(json(), "rq"))) appendFormat("<p><strong>Required.</strong></p>");
  }
  appendFormat("</div>");
}

void QVViewer::writeSampleDownload() {
  if (stringMember(json(), "r") != "sampleCode") return;
  const JSON* project = QVJSON::find(json(), "rp");
  const std::optional<std::string> download = project ? stringMember(*project, "du") : std::nullopt;
  if (!download || download->empty()) return;
  // The maker's site sends the reader to the sample of the Xcode at hand. A
  // page without a topic id names none.
  const JSON* id = QVJSON::find(json(), "i");
  const std::string link =
      QVFormat::format("%@/tools/XcodeSampleRedirect?topicID=%@&language=%@&xcodeVersion=%ld",
                       {QVHosts::kMakerSiteRoot, id ? decimalText(*id).value_or("") : std::string(),
                        currentLanguage().value_or(""), sampleCodeXcodeVersion(xcodeShortVersion())});
  appendFormat(
      "<a href='%@' class='downloadsample'><span class='button' aria-label='Download sample "
      "code'>Download</span></a>",
      {attributeValue(link)});
}

bool QVViewer::writeDeclarations(BodyPlace place) {
  const std::vector<const JSON*> declarations = elementsOf(QVJSON::find(json(), "d"));
  // A framework's page has its import for a declaration; the page does not
  // show it.
  const bool shown = !declarations.empty() && (place == BodyPlace::Preview || type() != "Framework");
  if (!shown) {
    if (member(json(), "o") && contentText(QVJSON::find(json(), "a"))) appendFormat(kRule);
    return false;
  }
  appendFormat(kRule);

  const JSON* descriptors = QVJSON::find(*declarations.front(), "atd");
  if (hasElements(descriptors)) {
    // The types a value may have: "<code>A</code>, array of <code>B</code>
    // or <code>C</code>".
    std::string types;
    for (size_t i = 0; i < descriptors->size(); ++i) {
      const JSON& descriptor = (*descriptors)[i];
      const std::string baseType = stringMember(descriptor, "bt").value_or("");
      const std::string declaration = stringMember(descriptor, "d").value_or("");
      // A pointer names no base type.
      std::string_view base = baseType;
      if (base.empty() && declaration.find('*') != std::string::npos) base = "*";
      const bool isArray = declaration.find('[') != std::string::npos && declaration.find(']') != std::string::npos;
      if (!types.empty())
        types.append(i + 1 == descriptors->size() ? std::string_view(" or ") : std::string_view(", "));
      if (isArray) types.append("array of ");
      types += QVFormat::format("<code>%@</code>", {QVEscape::classicElementText(base)});
    }
    appendFormat("<section id='details' class='section'><h2>Details</h2>");
    appendFormat("<div class='detail'>Type: %@.</div>", {types});
    appendFormat("</section>");
    return true;
  }

  appendFormat("<section id='declarations' class='section'><h2>Declaration</h2>");
  for (const JSON* declaration : declarations) {
    // Platforms are named only where declarations differ between them.
    if (declarations.size() >= 2) {
      std::string platforms;
      for (const JSON* platform : elementsOf(QVJSON::find(*declaration, "ps"))) {
        if (!platforms.empty()) platforms += ", ";
        platforms += decimalText(*platform).value_or("");
      }
      if (!platforms.empty()) appendFormat("<strong class='caption-title'>%@</strong>", {QVEscape::classicElementText(platforms)});
    }
    appendFormat("<div class='declaration code-listing'>%@</div>", {renderContentXML(declaration)});
  }
  appendFormat("</section>");
  return true;
}

void QVViewer::writeAvailabilityConstraints() {
  for (std::string_view key : {"availabilityConstraints", "yc"}) {
    const JSON* text = contentText(QVJSON::find(json(), key));
    if (!text) continue;
    appendFormat("<div class='availability-constraint formatted-content'>");
    // Written as it stands: a "%" in the text is no placeholder.
    appendFormat("%@", {renderContentXML(text)});
    appendFormat("</div>");
  }
}

void QVViewer::writeParameters() {
  const JSON* parameters = QVJSON::find(json(), "pr");
  const JSON* list = parameters ? QVJSON::find(*parameters, "x") : nullptr;
  if (!hasElements(list)) return;
  appendFormat("<section id='parameters' class='section'><h2>Parameters</h2><dl class='params'>");
  for (const JSON& parameter : *list) {
    appendFormat(
        "<dt><code class='param-name'>%@</code></dt><dd>%@</dd>",
        {QVEscape::classicElementText(renderText(QVJSON::find(parameter, "nm"))), renderContentXML(QVJSON::find(parameter, "o"))});
  }
  appendFormat("</dl></section>");
}

void QVViewer::writeReturnValue() {
  const JSON* returnValue = member(json(), "rv");
  if (!returnValue) return;
  appendFormat("<section id='return-value' class='section'><h2>Return Value</h2>");
  appendFormat("%@", {renderContentXML(returnValue)});
  appendFormat("</section>");
}

void QVViewer::writePossibleValues() {
  const JSON* values = member(json(), "av");
  if (!values) return;
  appendFormat("<section id='possible-values' class='section'><h2>Possible Values</h2><dl>");
  for (const JSON* value : elementsOf(values)) {
    const std::optional<std::string> text = decimalText(*value);
    if (!text) renderText(nullptr);
    appendFormat("<dt><code>%@</code></dt>", {QVEscape::classicElementText(*text)});
  }
  appendFormat("</dl></section>");
}

void QVViewer::writeOverview(BodyPlace place, bool declarationsShown) {
  const JSON* overview = member(json(), "o");
  if (!overview) return;
  const JSON* text = contentText(overview);
  // An overview holding nothing but a See Also list is left out; See Also
  // has a section of its own.
  if (text && text->is_string() && text->get_ref<const std::string&>().starts_with("<d><See>")) return;
  appendFormat("<section id='overview' class='section'><h2>%@</h2><div class='formatted-content'>",
               {declarationsShown ? "Discussion" : "Overview"});
  if (text) appendFormat("%@", {renderContentXML(overview)});
  writeSubsections(QVJSON::find(*overview, "c"), 3, place);
  appendFormat("</div></section>");
}

void QVViewer::writeSubsections(const JSON* list, int level, BodyPlace place) {
  static constexpr std::array<std::string_view, 4> kHeadings = {"<h3 id='%@'>%@</h3>%@", "<h4 id='%@'>%@</h4>%@",
                                                                "<h5 id='%@'>%@</h5>%@", "<h6 id='%@'>%@</h6>%@"};
  // The page nests four levels (h3 to h6), a preview three.
  const int deepest = place == BodyPlace::Page ? 6 : 5;
  for (const JSON* section : elementsOf(list)) {
    const JSON* abstract = member(*section, "a");
    const JSON* overview = member(*section, "o");
    const bool hasAbstract = contentText(abstract) != nullptr;
    const bool hasOverview = contentText(overview) != nullptr;
    // A sub-section is told by its abstract or by its overview, not both; a
    // preview's first level takes any overview beside an abstract for both.
    const bool overviewBeside = place == BodyPlace::Preview && level == 3 ? overview != nullptr : hasOverview;
    if (hasAbstract && overviewBeside) renderText(nullptr);
    const JSON* children = overview ? QVJSON::find(*overview, "c") : nullptr;
    if (level == deepest && hasElements(children)) renderText(nullptr);

    std::string body;
    if (hasAbstract) {
      body = renderContentXML(abstract);
    } else if (level > 3 || hasOverview) {
      // Below the first level a sub-section without either text fails here.
      body = renderContentXML(overview);
    }
    appendFormat(kHeadings[static_cast<size_t>(level - 3)], {attributeValue(renderText(QVJSON::find(*section, "i"))),
                                                             renderContentXML(QVJSON::find(*section, "t")), body});
    if (level < deepest) writeSubsections(children, level + 1, place);
  }
}

void QVViewer::writeAvailability() {
  const JSON* platforms = member(json(), "y");
  if (!platforms) return;
  QVViewerHelper& helper = QVViewerHelper::sharedViewerHelper();
  appendFormat(
      "<section id='availability' class='section'><h2>Availability</h2><ul class='topicsummary-section-list'>");
  for (const JSON* platform : QVViewerPageData::sortedByPlatform(platforms)) {
    const std::string item = helper.htmlForPlatformSidebarForPlatform(*platform, *this);
    appendFormat("%@", {renderHTML(std::string_view(item))});
  }
  appendFormat("</ul></section>");
}
