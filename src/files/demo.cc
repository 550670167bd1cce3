/*
 * Makes new data sets of ten files, empty or filled with generated demo contacts, in a directory
 * or in a database. Demo data is recomputed rather than remembered: each pass rebuilds the same
 * contact plan from the seed, so one file is written at a time and records in different files
 * still agree. FillDemo runs the passes of Writer, which turn plans into records and stop at the
 * first engine error. For a directory, CreateSet settles what earlier runs left, checks the
 * target, builds and closes the set in a locked folder, marks it complete and then moves the files
 * into place. For a database, the tables are made directly, and a failure removes those the call
 * made.
 */
#include "files/demo.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <array>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/dates.h"
#include "files/files.h"
#include "record/record.h"
#include "text/counted.h"
#include "text/text.h"
#include "text/words.h"

namespace brinmore::files {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A small generator of our own, so the same seed gives the same files with
// every compiler and standard library.
class Rng {
 public:
  // The seed is the whole state, so two generators made with equal seeds give equal sequences.
  // Copying an Rng forks the sequence, which is why helpers take it by reference.
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // Adding an odd constant modulo 2^64 visits all 2^64 states before one repeats. The shifts and
    // multiplications below only scramble the result; they do not feed back into state_.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be above zero, since the remainder is taken by it. The remainder is taken unsigned, so
  // the result runs from 0 to n - 1 and is not negative.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // Both ends are included: Range(1, 4) is 1 + Below(4), which gives 1 to 4. hi must not be below
  // lo.
  int Range(int lo, int hi) { return lo + Below(hi - lo + 1); }
  // Uses up one draw whatever the outcome. Adding or removing a call shifts every later value of
  // the same stream.
  bool Chance(int percent) { return Below(100) < percent; }
  // The list's length goes into the draw, so adding, removing or reordering words changes which
  // entry a given seed picks, here and in the records built from it.
  template <typename T, size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(static_cast<int>(N))]; }

 private:
  uint64_t state_;
};

// One independent stream per (record, purpose), so every file's pass can
// recompute what another pass wrote without keeping it in memory.
enum Stream : uint64_t { kContactStream = 1, kOtherStream, kNoteStream, kOtherNoteStream,
                         // The position of a name here is the number StreamFor mixes in. A new
                         // purpose belongs at the end, because inserting one renumbers those after
                         // it and changes the data the same seed gives.
                         kHistoryStream, kFollowupStream, kPersonalStream, kLooseApptStream };

// Purpose and index are mixed in two stages: the purpose with the seed first, then one output of
// that with the index. Neighbouring contacts thus start from states far apart, and contact 7's
// notes share no sequence with contact 7's history. Two calls with the same arguments give the
// same stream, which the passes depend on to agree with each other.
Rng StreamFor(uint64_t seed, Stream stream, uint64_t index) {
  Rng mix(seed ^ (stream * 0xD1B54A32D192ED03ull));
  Rng r(mix.Next() ^ (index * 0x9E3779B97F4A7C15ull));
  r.Next();
  return r;
}

// ---------------------------------------------------------------------------
// Word lists.

constexpr const char* kLastNames[] = {
    "Abbott", "Alvarez", "Anderson", "Baker", "Barnes", "Bennett", "Brooks", "Carlson",
    "Carter", "Chen", "Coleman", "Collins", "Cooper", "Delgado", "Dixon", "Donovan",
    "Ellison", "Fischer", "Fleming", "Foster", "Garcia", "Gardner", "Gibson", "Gonzalez",
    "Graham", "Hansen", "Harper", "Hayes", "Henderson", "Hoffman", "Holland", "Hughes",
    "Jackson", "Jensen", "Johnson", "Johnsone", "Kaplan", "Keller", "Kennedy", "Kowalski",
    "Lambert", "Larsen", "Lawson", "Lindqvist", "Lopez", "MacDonald", "Marshall", "Martin",
    "McCarthy", "Mendoza", "Meyer", "Miller", "Mitchell", "Morales", "Morgan", "Müller",
    "Murphy", "Nakamura", "Nelson", "Novak", "O'Brien", "Olsen", "Ortiz", "Palmer",
    "Parker", "Patel", "Peña", "Peterson", "Powell", "Quinn", "Ramirez", "Reed",
    "Reynolds", "Richardson", "Rivera", "Robinson", "Russo", "Schmidt", "Schneider", "Scott",
    "Shaw", "Simmons", "Smith", "Sullivan", "Sørensen", "Taylor", "Thompson", "Turner",
    "Vasquez", "Wagner", "Walker", "Wallace", "Warren", "Watson", "Weber", "Williams",
    "Wilson", "Wong", "Wright", "Young", "Zimmerman"};

// The flag decides between "Ms." and "Mr." as salutation, so name and salutation match in both
// contacts and other contacts.
struct FirstName {
  const char* name;
  bool female;
};
constexpr FirstName kFirstNames[] = {
    {"Adam", false},   {"Alice", true},    {"Andrew", false},  {"Angela", true},
    {"Anna", true},    {"Brian", false},   {"Carla", true},    {"Carol", true},
    {"Charles", false}, {"Chris", false},  {"Daniel", false},  {"David", false},
    {"Deborah", true}, {"Diane", true},    {"Edward", false},  {"Elena", true},
    {"Emily", true},   {"Frank", false},   {"Gary", false},    {"George", false},
    {"Grace", true},   {"Helen", true},    {"Henry", false},   {"Irene", true},
    {"Jack", false},   {"James", false},   {"Janet", true},    {"Jason", false},
    {"Jennifer", true}, {"John", false},   {"José", false},    {"Karen", true},
    {"Kevin", false},  {"Laura", true},    {"Linda", true},    {"Lisa", true},
    {"Mark", false},   {"Martha", true},   {"Mary", true},     {"Michael", false},
    {"Nancy", true},   {"Nicole", true},   {"Patricia", true}, {"Paul", false},
    {"Peter", false},  {"Rachel", true},   {"Raymond", false}, {"Renée", true},
    {"Richard", false}, {"Robert", false}, {"Ruth", true},     {"Sandra", true},
    {"Sarah", true},   {"Scott", false},   {"Sharon", true},   {"Stephen", false},
    {"Susan", true},   {"Thomas", false},  {"Timothy", false}, {"Victoria", true},
    {"Walter", false}, {"William", false}};

constexpr const char* kPositions[] = {
    "Owner", "President", "Vice President, Sales", "Purchasing Manager", "Buyer",
    "Office Manager", "Operations Manager", "Plant Manager", "Controller", "General Manager",
    "Marketing Director", "Store Manager", "Facilities Manager", "Chief Engineer",
    "Account Manager", "Service Manager", "Director of Purchasing", "Administrator"};

constexpr const char* kCompanyWords[] = {
    "Acme", "Allied", "Apex", "Atlas", "Beacon", "Blue Ridge", "Cascade", "Cedar",
    "Central", "Coastal", "Commonwealth", "Crescent", "Delta", "Eagle", "Evergreen",
    "Frontier", "Gateway", "Golden State", "Granite", "Great Lakes", "Harbor", "Heartland",
    "Highland", "Keystone", "Lakeside", "Liberty", "Lone Star", "Meridian", "Midwest",
    "Mountain View", "Northern", "Northwest", "Oakwood", "Pacific", "Paramount", "Pioneer",
    "Prairie", "Premier", "Riverside", "Summit", "Sunbelt", "Tri-County", "United",
    "Valley", "Westside"};

constexpr const char* kCompanyTrades[] = {
    "Office Supply", "Electric", "Plumbing Supply", "Industries", "Manufacturing",
    "Distributors", "Hardware", "Printing", "Builders", "Paper Co.", "Machine Works",
    "Medical Group", "Auto Parts", "Foods", "Packaging", "Tool & Die", "Insurance",
    "Realty", "Dental Lab", "Freight Lines", "Restaurant Supply", "Landscaping",
    "Business Systems", "Laboratories"};

constexpr const char* kCompanySuffixes[] = {"Inc.", "Co.", "Corp.", "LLC", "Ltd.", ""};

constexpr const char* kStreetNames[] = {
    "Main", "Oak", "Maple", "Cedar", "Elm", "Washington", "Lake", "Hill", "Park",
    "Pine", "Walnut", "Spring", "Ridge", "Church", "Market", "Franklin", "Highland",
    "Jefferson", "Lincoln", "Madison", "Mill", "Center", "River", "Sunset", "Industrial"};

constexpr const char* kStreetTypes[] = {"St.", "Ave.", "Blvd.", "Rd.", "Dr.", "Way", "Pkwy.", "Ln."};

// zip3 holds the first three digits of the postal code as a number, so a leading zero is lost here
// and put back when printed: Boston's 21 becomes "021". area is used for the phone numbers, so
// address and phone belong to the same city.
struct City {
  const char* name;
  const char* state;
  int zip3;
  int area;
};
constexpr City kCities[] = {
    {"Albany", "NY", 122, 518},      {"Atlanta", "GA", 303, 404},     {"Austin", "TX", 787, 512},
    {"Baltimore", "MD", 212, 410},   {"Boise", "ID", 837, 208},       {"Boston", "MA", 21, 617},
    {"Charlotte", "NC", 282, 704},   {"Chicago", "IL", 606, 312},     {"Cincinnati", "OH", 452, 513},
    {"Cleveland", "OH", 441, 216},   {"Columbus", "OH", 432, 614},    {"Dallas", "TX", 752, 214},
    {"Denver", "CO", 802, 303},      {"Des Moines", "IA", 503, 515},  {"Detroit", "MI", 482, 313},
    {"Fresno", "CA", 937, 559},      {"Hartford", "CT", 61, 860},     {"Houston", "TX", 770, 713},
    {"Indianapolis", "IN", 462, 317}, {"Kansas City", "MO", 641, 816}, {"Louisville", "KY", 402, 502},
    {"Madison", "WI", 537, 608},     {"Memphis", "TN", 381, 901},     {"Milwaukee", "WI", 532, 414},
    {"Minneapolis", "MN", 554, 612}, {"Nashville", "TN", 372, 615},   {"Omaha", "NE", 681, 402},
    {"Philadelphia", "PA", 191, 215}, {"Phoenix", "AZ", 850, 602},    {"Pittsburgh", "PA", 152, 412},
    {"Portland", "OR", 972, 503},    {"Raleigh", "NC", 276, 919},     {"Richmond", "VA", 232, 804},
    {"Sacramento", "CA", 958, 916},  {"Salt Lake City", "UT", 841, 801}, {"San Antonio", "TX", 782, 210},
    {"San Diego", "CA", 921, 619},   {"Seattle", "WA", 981, 206},     {"Spokane", "WA", 992, 509},
    {"St. Louis", "MO", 631, 314},   {"Tampa", "FL", 336, 813},       {"Tucson", "AZ", 857, 520},
    {"Tulsa", "OK", 741, 918},       {"Wichita", "KS", 672, 316}};

// The description list; every contact's descriptions are taken from it.
constexpr const char* kDescriptions[] = {
    "Active Customer", "Prospect", "Former Customer", "Vendor", "Distributor", "Dealer",
    "Trade Show Lead", "Referral", "Holiday Card", "Newsletter", "Catalog Mailing",
    "Price List", "Key Account", "Government", "Education", "Healthcare", "Manufacturing",
    "Retail", "Construction", "Service Contract", "Warranty", "Volume Discount",
    "Net 30 Terms", "Credit Hold", "Call Monthly", "Call Quarterly", "Golf Outing",
    "Decision Maker", "Spanish Speaking", "Do Not Call"};

constexpr const char* kPhoneActions[] = {
    "Left message, will call back Thursday", "Discussed spring order, sending quote",
    "Asked for updated price list", "No answer", "Confirmed delivery date",
    "Reviewed open invoices, payment in the mail", "Interested in the new product line",
    "Requested samples", "Wants a demonstration next month", "Not buying this quarter",
    "Complaint about late shipment, resolved", "Introduced our service contract",
    "Followed up on proposal", "Spoke with assistant, call after 2 PM",
    "Placed reorder of standard items", "Budget approved for next year"};

constexpr const char* kFollowupActions[] = {
    "Call about renewal of the service contract", "Send the new catalog",
    "Check on satisfaction with the last order", "Quarterly account review",
    "Ask for referrals", "Follow up on the quote sent", "Schedule a site visit",
    "Confirm the trade show meeting", "Send holiday card", "Discuss volume discount"};

constexpr const char* kAppointmentComments[] = {
    "Present the new product line", "Review the annual contract", "Lunch meeting",
    "Site visit and measurements", "Demonstration of the new model",
    "Go over the proposal with the owner", "Quarterly business review",
    "Deliver samples and price list", "Training for the office staff"};

constexpr const char* kNoteSentences[] = {
    "Prefers to be called in the morning.", "Has been a customer since the early days.",
    "Orders mostly before the end of each quarter.", "Their fiscal year ends in June.",
    "Asked us to send everything by e-mail from now on.",
    "Competitor offered a lower price; we matched it.",
    "Very happy with the last installation.", "New building on the north side opens soon.",
    "Decision is made by the committee in the fall.", "Wants to be kept on the holiday list.",
    "Paid the last two invoices late.", "Interested in a long-term service agreement.",
    "The owner's son is taking over the business.", "Likes to see samples before ordering.",
    "Mentioned two other companies that might buy."};

constexpr const char* kOtherComments[] = {
    "Handles purchasing", "Assistant to the owner", "Accounts payable", "Receiving dock",
    "Technical contact", "Signs the contracts", "Evening shift supervisor", "Best to e-mail",
    "", ""};

constexpr const char* kReminders[] = {
    "Renew the car registration before the end of the month",
    "Dentist appointment; leave the office early",
    "Prepare the monthly sales report for the regional manager",
    "Order new business cards and letterhead",
    "Expense report due to accounting",
    "Book hotel and flight for the trade show",
    "Birthday dinner; reservation at seven",
    "Back up the contact files and take the copy home",
    "Call the printer about the new catalog proof",
    "Team meeting about next quarter's goals",
    "Pay the quarterly estimated taxes",
    "Pick up the samples from the warehouse"};

// Appointments that belong to no contact on file; they are written with contact number 0 and
// without address or phones.
struct LooseAppointment {
  const char* name;
  const char* company;
  const char* comment;
};
constexpr LooseAppointment kLooseAppointments[] = {
    {"Sales meeting", "Regional office", "Bring the pipeline report"},
    {"Dr. Hallberg", "Dental office", "Cleaning"},
    {"Car service", "Main Street Garage", "Oil change and tires"},
    {"Trade show setup", "Convention Center", "Booth 214, bring the banner"},
    {"Accountant", "Reed & Lawson CPA", "Year-end planning"}};

// The description serves both as the name of the letter in the letters file and as the action text
// of the history entries that say a letter was sent.
struct Letter {
  const char* description;
  std::vector<const char*> paragraphs;
};

// Built on the first call and kept until the program ends, so the references the passes hold into
// it stay valid.
const std::vector<Letter>& Letters() {
  static const std::vector<Letter> letters = {
      {"Introduction",
       {"Thank you for taking the time to speak with me last week. As promised, I am "
        "writing to introduce our company and the services we offer to businesses in "
        "your area.",
        "For more than twenty years we have supplied offices, plants and stores with "
        "the equipment and supplies they need, delivered on time and backed by a "
        "service department that answers the telephone. Our customers tell us that "
        "what they value most is having one person who knows their account.",
        "I have enclosed our current catalog and price list. I will call you in a few "
        "days to answer any questions and, if you wish, to arrange a short visit.",
        "Sincerely,", "", "", "Jordan Ellis", "Sales Manager"}},
      {"Thank You For Your Order",
       {"Thank you for your recent order. We appreciate your business and the "
        "confidence you have placed in us.",
        "Your order has been scheduled for delivery, and you will receive a "
        "confirmation with the date and the items as soon as it leaves our "
        "warehouse. If anything arrives damaged or is not what you expected, please "
        "call me directly and we will make it right.",
        "We look forward to serving you again.", "Sincerely,", "", "", "Jordan Ellis",
        "Sales Manager"}},
      {"Follow Up After Meeting",
       {"It was a pleasure meeting with you. I want to summarize what we discussed "
        "so that nothing is overlooked.",
        "You asked for a written proposal covering the equipment, the installation "
        "and a one-year service agreement. I am preparing it now and expect to send "
        "it to you by the end of next week, together with references from two "
        "customers in your line of business.",
        "Please let me know if there is anything I should add before then.",
        "Best regards,", "", "", "Jordan Ellis", "Sales Manager"}},
      {"New Catalog",
       {"Our new catalog is on its way to you. This year it includes more than two "
        "hundred new products, a section on energy-saving equipment and our "
        "expanded service plans.",
        "As a valued customer you will receive a ten percent discount on every order "
        "placed before the end of next month. Simply mention this letter when you "
        "call.",
        "Thank you for your continued business.", "Sincerely,", "", "", "Jordan Ellis",
        "Sales Manager"}},
      {"Price Change Notice",
       {"I am writing to let you know in advance that our prices will change on the "
        "first of next quarter, as the cost of materials and freight has risen "
        "through the year.",
        "Orders received before that date will be filled at the current prices. If "
        "you would like to review your standing order or place an order early, I "
        "will be glad to help.",
        "We value your business and will keep working to give you the best value we "
        "can.",
        "Sincerely,", "", "", "Jordan Ellis", "Sales Manager"}}};
  return letters;
}

// ---------------------------------------------------------------------------
// Text helpers.

// Words of `text` in lines of at most `width` characters.
std::vector<std::string> Wrap(std::string_view text, size_t width) {
  // Words are added to the current line until the next one, with its space, would pass the width.
  // At width 10, "one two three" gives "one two" (7), because adding " three" would make 13, and
  // then "three". A single word longer than the width is not split and gets a line to itself.
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    start = end + 1;
    // Two spaces in a row give an empty word; skipping it makes them count as one.
    if (word.empty()) continue;
    if (!line.empty() && Length(line) + 1 + Length(word) > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  // Text without words still gives one empty line, so an empty paragraph keeps its place in a
  // letter's closing.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// A memo of fixed lines: each line fitted to `width`, at most `max_lines`.
std::string MemoText(const std::vector<std::string>& lines, size_t width, size_t max_lines) {
  // The lines are joined without line breaks, so line i of the memo begins at character i * width.
  // That fixed grid is what lets Hot cut the reminder text by position. Lines past max_lines are
  // dropped.
  std::string memo;
  for (size_t i = 0; i < lines.size() && i < max_lines; ++i) memo += Fit(lines[i], width);
  return memo;
}

// Paragraphs wrapped to `width`, an empty line between paragraphs. A
// paragraph that is empty or a single short line (a closing) is kept as it is.
std::vector<std::string> Paragraphs(const std::vector<const char*>& paragraphs, size_t width) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    std::string_view p = paragraphs[i];
    // The last paragraph gets an empty line after it only when it is longer than the width; the
    // others already do above 30 characters. "We look forward to serving you again." has 37 and is
    // followed by one, while "Sincerely," has 10, so the lines of the closing stay together.
    bool long_paragraph = Length(p) > width || (i + 1 < paragraphs.size() && Length(p) > 30);
    for (std::string& l : Wrap(p, width)) lines.push_back(std::move(l));
    if (long_paragraph) lines.emplace_back();
  }
  return lines;
}

// An e-mail address made of the name and the company, as an office's
// addresses look: "ann.smith@hill-office-supply.example" (accents
// dropped, other letters outside ASCII left out). Every fifth
// number has none, as some contacts never give one. Draws no random
// number, so that the rest of the data set stays as it was.
std::string DemoEmail(int32_t number, std::string_view first, std::string_view last, std::string_view company) {
  // Numbers 5, 10, 15 and so on get no address, and neither does a contact without a last name,
  // since nothing could stand before the @.
  if (number % 5 == 0 || last.empty()) return {};
  // Each run of characters that are neither letters nor digits becomes one gap, none at the start
  // and none at the end. With '-' as the gap, "Tool & Die" gives "tool-die": the first space
  // writes the dash, and the ampersand and second space find it there already.
  auto word = [](std::string_view text, char gap) {
    std::string out;
    for (char32_t c : text::Fold(FromUtf8(text))) {
      if (c == U'\u00f8') c = U'o';  // ø has no accent to drop
      if (c >= U'a' && c <= U'z') out += static_cast<char>(c);
      else if (c >= U'0' && c <= U'9') out += static_cast<char>(c);
      else if (!out.empty() && out.back() != gap) out += gap;
    }
    while (!out.empty() && out.back() == gap) out.pop_back();
    return out;
  };
  const std::string domain = word(company, '-');
  const std::string local = first.empty() ? word(last, '.') : word(first, '.') + "." + word(last, '.');
  // The top-level name "example" is reserved and has no real mailboxes, so mail sent from the demo
  // data reaches nobody. A company name that leaves no letters or digits gets "mail" as its
  // domain.
  return local + "@" + (domain.empty() ? "mail" : domain) + ".example";
}

// Twelve characters and the terminator, as in "617-555-0123", fit the buffer. The leading three
// digits are relied on elsewhere: Contact reads the area code back out of them.
std::string Phone(int area, Rng& r) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d-%03d-%04d", area, r.Range(200, 989), r.Range(0, 9999));
  return buf;
}

// CLIP(last) & ", " & first, as the screens copy a contact's name.
std::string CommaName(const std::string& last, const std::string& first) {
  return TrimRight(last) + ", " + first;
}

// ---------------------------------------------------------------------------
// One contact, recomputed from the seed by every pass that needs it.

struct ContactPlan {
  // The counts at the end tell how many records of each kind the contact has; the records
  // themselves are made by the pass for their file from streams of their own. Unused entries of
  // desc stay null and are written as empty text. A date of 0 means none was given.
  int32_t number = 0;
  std::string last, first, initial, salutation, position;
  std::string company, suite, street, city, state, zip;
  std::string phone1, phone2, phone3, ext1, ext2, ext3;
  int32_t last_contact = 0, next_contact = 0;
  std::array<const char*, 6> desc{};
  const char* letter_name = "L";
  const char* send_letters = "Y";
  int others = 0, notes = 0, history = 0, followups = 0;
  bool appointment = false;
};

// Depends on its three arguments alone, so each pass gets the same contact without sharing memory.
// The values come from one stream in sequence: a draw added in the middle changes all that follows
// for the contact, including the counts, and through them the numbers of later other contacts.
ContactPlan PlanContact(uint64_t seed, int32_t number, int32_t today) {
  Rng r = StreamFor(seed, kContactStream, static_cast<uint64_t>(number));
  ContactPlan c;
  c.number = number;
  // About 4 in 100 records are a company with no person: names, initial and salutation stay empty,
  // and the follow-ups and the appointment further down are left out, as their records copy a
  // person's name.
  const bool company_only = r.Chance(4);
  const FirstName& fn = r.Pick(kFirstNames);
  if (!company_only) {
    c.last = r.Pick(kLastNames);
    c.first = fn.name;
    if (r.Chance(40)) c.initial = std::string(1, static_cast<char>('A' + r.Below(26)));
    c.salutation = fn.female ? "Ms." : "Mr.";
    if (r.Chance(3)) c.salutation = "Dr.";
  }
  c.position = company_only ? "Purchasing Department" : r.Pick(kPositions);
  std::string company = std::string(r.Pick(kCompanyWords)) + " " + r.Pick(kCompanyTrades);
  std::string suffix = r.Pick(kCompanySuffixes);
  // A name that already ends in a period takes no suffix, so "Acme Paper Co." does not become
  // "Acme Paper Co. LLC". "Inc." is set off by a comma, the others by a space.
  if (!suffix.empty() && company.back() != '.') company += (suffix == "Inc." ? ", " : " ") + suffix;
  // The ordinary name is drawn before this choice is made, so taking the family name instead does
  // not shift the draws that follow.
  c.company = r.Chance(6) ? c.last + " & Sons" : company;
  // Without a last name the family form would be just " & Sons"; such a record goes back to the
  // drawn company name.
  if (c.last.empty() && c.company == " & Sons") c.company = company;
  // One draw picks among ten cases, of which three fill the line, so about 3 in 10 contacts have
  // one and none has two.
  const int suite_kind = r.Below(10);
  if (suite_kind == 0) c.suite = "Suite " + std::to_string(r.Range(1, 9) * 100 + r.Range(0, 20));
  if (suite_kind == 1) c.suite = "Bldg. " + std::to_string(r.Range(1, 12));
  if (suite_kind == 2) c.suite = "P.O. Box " + std::to_string(r.Range(100, 9999));
  c.street = std::to_string(r.Range(10, 9899)) + " " + r.Pick(kStreetNames) + " " + r.Pick(kStreetTypes);
  const City& city = r.Pick(kCities);
  c.city = city.name;
  c.state = city.state;
  char zip[8];
  // The width of three restores the leading zero: Boston's 21 with a drawn 9 prints as "02109".
  std::snprintf(zip, sizeof zip, "%03d%02d", city.zip3, r.Range(1, 99));
  c.zip = zip;
  c.phone1 = Phone(city.area, r);
  if (r.Chance(30)) c.ext1 = std::to_string(r.Range(100, 499));
  if (r.Chance(50)) c.phone2 = Phone(city.area, r);
  // The test for a second phone comes first, so no extension is given, and nothing is drawn for
  // it, when there is no such phone.
  if (!c.phone2.empty() && r.Chance(20)) c.ext2 = std::to_string(r.Range(10, 99));
  if (r.Chance(20)) c.phone3 = Phone(city.area, r);
  c.last_contact = r.Chance(10) ? 0 : today - r.Range(0, 365);
  // The range starts 30 days back, so some contacts are overdue on the day the data is made.
  c.next_contact = r.Chance(10) ? 0 : today + r.Range(-30, 90);
  // Distinct descriptions from the list, the first always present.
  const int desc_count = r.Range(1, 4);
  constexpr int kDescCount = static_cast<int>(std::size(kDescriptions));
  // The start is drawn once and each further description lies step places on, wrapping at the end
  // of the list: start 28 and step 5 give 28, 3, 8 and 13. Four descriptions reach at most 3 * 7 =
  // 21 places from the first, fewer than the 30 in the list, so none repeats. Cutting the list
  // below 22 entries or widening the step would break that.
  int d = r.Below(kDescCount);
  const int step = 1 + r.Below(7);
  for (int i = 0; i < desc_count; ++i, d = (d + step) % kDescCount) c.desc[i] = kDescriptions[d];
  c.letter_name = r.Chance(35) ? "F" : "L";
  c.send_letters = r.Chance(88) ? "Y" : "N";
  // Negative draws count as none, which sets the share of contacts without any. Here -2, -1 and 0
  // out of six values give none, so about half have no other contact.
  c.others = std::max(0, r.Range(-2, 3));
  c.notes = std::max(0, r.Range(-1, 3));
  c.history = std::max(0, r.Range(-1, 4));
  // Of the eight values from -5 to 2 only 1 and 2 give follow-ups, so about a quarter of the
  // persons have any.
  c.followups = company_only ? 0 : std::max(0, r.Range(-5, 2));
  c.appointment = !company_only && r.Chance(12);
  return c;
}

// The name the screens log and copy for a contact: CLIP(last) & ", " & first,
// or the company when there is no last name.
std::string LoggedName(const ContactPlan& c) {
  return c.last.empty() ? c.company : CommaName(c.last, c.first);
}

// Appointments take distinct slots of a 26-week window of weekdays, 8:00 AM
// to 5:45 PM every quarter hour; appointment k (in contact order, then the
// ones without a contact) gets slot (k * kSlotStride) mod kSlots, which is a
// different slot for every k below kSlots.
constexpr int kSlotsPerDay = 40;
// 26 weeks of five days.
constexpr int kWeekdays = 130;
// 40 * 130 = 5200 slots, which is also the most appointments a demo set can hold.
constexpr int kSlots = kSlotsPerDay * kWeekdays;
constexpr int kSlotStride = 3001;  // prime, no factor in common with kSlots

struct Slot {
  int32_t date;
  int32_t time;
};

// Example: k = 1 gives slot 3001, which is weekday 75 (3001 / 40) and quarter 1. That is the
// Monday of week 15 of the window at 8:15 AM. k = 2 gives 6002 mod 5200 = 802, weekday 20 and
// quarter 2: the Monday of the current week at 8:30 AM. Consecutive appointments thus land far
// apart instead of filling the first days.
Slot SlotOf(int k, int32_t today) {
  // Multiplied in 64 bits so that a large k cannot overflow before the remainder is taken.
  const int slot = static_cast<int>((int64_t{k} * kSlotStride) % kSlots);
  const int weekday_index = slot / kSlotsPerDay;
  const int quarter = slot % kSlotsPerDay;
  // The Monday four weeks before the Monday of this week.
  const int32_t monday = today - ((dates::Weekday(today) + 6) % 7) - 28;
  // Weekday indexes count five to a week while dates count seven, so index 5 is the Monday seven
  // days after index 0 and no appointment falls on a weekend.
  const int32_t date = monday + (weekday_index / 5) * 7 + weekday_index % 5;
  return {date, dates::TimeOf(8 + quarter / 4, (quarter % 4) * 15)};
}

// The contents of one appointment record before it is written. comnumber is the contact it belongs
// to, or 0 for one that belongs to none.
struct Appointment {
  Slot slot;
  int32_t comnumber;
  std::string name, company, street, citystatezip, comphone, conphone, ext, comment;
};

// Appoint, History and Hot each rebuild the appointment through this function, so its date, time
// and text agree in all three files. It draws nothing; k must be the slot number ForEachContact
// gave the contact.
Appointment ContactAppointment(const ContactPlan& c, int k, int32_t today) {
  Appointment a;
  a.slot = SlotOf(k, today);
  a.comnumber = c.number;
  a.name = CommaName(c.last, c.first);
  a.company = c.company;
  a.street = c.street;
  a.citystatezip = TrimRight(c.city) + "," + c.state + " " + c.zip;
  a.comphone = c.phone1;
  a.conphone = c.phone2;
  a.ext = c.ext2;
  // Chosen by contact number, in turn through the list, so no stream is needed and contact 9 gets
  // the same comment as contact 18.
  a.comment = kAppointmentComments[static_cast<size_t>(c.number) % std::size(kAppointmentComments)];
  return a;
}

// j picks the text, going round the short list again when it runs out; k picks the slot. They are
// separate because k continues after the contacts' appointments.
Appointment LooseAppointmentAt(int j, int k, int32_t today) {
  const LooseAppointment& l = kLooseAppointments[static_cast<size_t>(j) % std::size(kLooseAppointments)];
  Appointment a;
  a.slot = SlotOf(k, today);
  a.comnumber = 0;
  a.name = l.name;
  a.company = l.company;
  a.comment = l.comment;
  return a;
}

// One for every 40 contacts, held between 3 and 40: 100 contacts give 2, raised to 3, and 1000
// give 25. Even a set without contacts has three.
int LooseAppointmentCount(int contacts) { return std::clamp(contacts / 40, 3, 40); }

// Walks the contacts in order with the running numbers other passes share:
// the first other-contact number of each contact and its appointment index.
template <typename Visit>
bool ForEachContact(uint64_t seed, int contacts, int32_t today, Visit visit) {
  // Other contacts are numbered from 1 through the whole set, not per contact. If contact 1 has
  // two, they are 1 and 2, and contact 2 starts at 3. These running numbers depend on all contacts
  // before, so a pass that needs them has to walk from the first contact.
  int32_t next_other = 1;
  int next_slot = 0;
  for (int32_t n = 1; n <= contacts; ++n) {
    ContactPlan c = PlanContact(seed, n, today);
    // -1 tells the visitor that there is no appointment, either because none was planned or
    // because the slots have run out. All passes take this decision from here and so drop the same
    // ones.
    int slot = -1;
    if (c.appointment && next_slot < kSlots) slot = next_slot++;
    // A visitor returning false ends the walk, and the caller gets false; the passes use this to
    // stop at a failed write.
    if (!visit(c, next_other, slot)) return false;
    next_other += c.others;
  }
  return true;
}

// What the follow-up file and the hot list have to agree on for one follow-up.
struct FollowupPlan {
  int32_t date;
  const char* action;
};

// Called by both Followup and Hot. The stream belongs to follow-ups alone, so both get the same
// list in the same order whatever other passes have drawn.
std::vector<FollowupPlan> FollowupsOf(uint64_t seed, const ContactPlan& c, int32_t today) {
  Rng r = StreamFor(seed, kFollowupStream, static_cast<uint64_t>(c.number));
  std::vector<FollowupPlan> list;
  for (int i = 0; i < c.followups; ++i) {
    const int32_t date = today + r.Range(-10, 75);
    list.push_back({date, r.Pick(kFollowupActions)});
  }
  return list;
}

struct Reminder {
  int32_t date;
  std::string memo;  // the 12 x 50 memo text
};

// One for every 25 contacts, held between 8 and 400: 1000 contacts give 40, and a set without
// contacts still has eight. Personal and Hot both use this count, so every reminder written also
// appears in the hot list.
int ReminderCount(int contacts) { return std::clamp(contacts / 25, 8, 400); }

// Depends on the seed, j and the day only, so Personal and Hot build the same reminder
// independently.
Reminder ReminderAt(uint64_t seed, int j, int32_t today) {
  Rng r = StreamFor(seed, kPersonalStream, static_cast<uint64_t>(j));
  Reminder m;
  m.date = today + r.Range(-20, 60);
  std::string text = r.Pick(kReminders);
  if (r.Chance(40)) text += ". " + std::string(r.Pick(kNoteSentences));
  m.memo = MemoText(Wrap(text, 50), 50, 12);
  return m;
}

// ---------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  // Keeps a reference to the files, which must outlive the writer. The four values stay fixed
  // through all passes; a pass run with other ones would disagree with the files already written.
  Writer(DataFiles& files, uint64_t seed, int contacts, int32_t today)
      : f_(files), seed_(seed), contacts_(contacts), today_(today) {}

  // The file's error text when a write failed, else empty.
  std::string failure;

  // The engine reports through its error code rather than a return value, so each added record is
  // checked at once and the pass ends at the first that fails.
  bool Add(record::File& file) {
    file.Add();
    return Check(file);
  }
  // To be called right after the operation it is to judge, since it reads the error the file's
  // engine holds at that moment. On a failure it keeps the message with the file's name, which
  // FillDemo hands on to its caller.
  bool Check(record::File& file) {
    if (file.engine().ErrorCode() == record::kOk) return true;
    failure = file.name() + ": " + file.engine().Error();
    return false;
  }

  bool Company() {
    CompanyFile& COM = f_.COM;
    return ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t, int) {
      // The record buffer is the same for all contacts; without clearing it, a field not set below
      // would carry over from the contact before.
      COM.Clear();
      COM.COMPANY = c.company;
      COM.SUITE = c.suite;
      COM.STREET = c.street;
      COM.CITY = c.city;
      COM.STATE = c.state;
      COM.ZIP = c.zip;
      COM.PHONE1 = c.phone1;
      COM.PHONE2 = c.phone2;
      COM.PHONE3 = c.phone3;
      COM.EXT1 = c.ext1;
      COM.EXT2 = c.ext2;
      COM.EXT3 = c.ext3;
      COM.LASTCONTACT = c.last_contact;
      COM.NEXTCONTACT = c.next_contact;
      auto desc = COM.descriptions();
      // All description fields are set, the unused ones to empty text, because a null entry cannot
      // be assigned.
      for (size_t i = 0; i < desc.size(); ++i) desc[i]->set(c.desc[i] ? c.desc[i] : "");
      COM.NUMBER = c.number;
      COM.LASTNAME = c.last;
      COM.FIRSTNAME = c.first;
      COM.INITIAL = c.initial;
      COM.SALUTATION = c.salutation;
      COM.LETTERNAME = c.letter_name;
      COM.SENDLETTERS = c.send_letters;
      COM.POSITION = c.position;
      COM.EMAIL = DemoEmail(c.number, c.first, c.last, c.company);
      return Add(COM);
    });
  }

  // Writes the further persons at each contact's company. Each has a stream keyed by its own
  // running number, so its data does not depend on how many the same contact has before it.
  bool Contact() {
    ContactFile& CON = f_.CON;
    return ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t first, int) {
      for (int i = 0; i < c.others; ++i) {
        const int32_t number = first + i;
        Rng r = StreamFor(seed_, kOtherStream, static_cast<uint64_t>(number));
        const FirstName& fn = r.Pick(kFirstNames);
        CON.Clear();
        // About 15 in 100 share the contact's last name, as relatives would. Where the contact has
        // none, a name is drawn instead.
        CON.LASTNAME = r.Chance(15) && !c.last.empty() ? c.last : r.Pick(kLastNames);
        CON.FIRSTNAME = fn.name;
        if (r.Chance(30)) CON.INITIAL = std::string(1, static_cast<char>('A' + r.Below(26)));
        CON.SALUTATION = fn.female ? "Ms." : "Mr.";
        CON.POSITION = r.Pick(kPositions);
        // Most share the company's main number. The others get a new one in the same area, read
        // from the first three digits of the main number: "617-555-0123" gives 617.
        CON.PHONE = r.Chance(60) ? c.phone1 : Phone(std::stoi(c.phone1.substr(0, 3)), r);
        if (r.Chance(50)) CON.EXT = std::to_string(r.Range(100, 499));
        CON.COMNUMBER = c.number;
        CON.NUMBER = number;
        CON.COMMENT = r.Pick(kOtherComments);
        // Read back from the record just filled, so the address matches the last name whichever
        // way it was chosen.
        CON.EMAIL = DemoEmail(number, CON.FIRSTNAME.str(), CON.LASTNAME.str(), c.company);
        if (!Add(CON)) return false;
      }
      return true;
    });
  }

  // Takes the caller's stream by reference and draws on from where it stands, so several notes for
  // one contact differ. connumber is 0 for a note on the contact itself, otherwise the number of
  // the other contact it is about. One to four sentences are wrapped into at most ten lines of 50.
  bool NoteRecord(int32_t comnumber, int32_t connumber, Rng& r) {
    NotesFile& NTS = f_.NTS;
    NTS.Clear();
    NTS.DATE = today_ - r.Range(1, 700);
    NTS.COMNUMBER = comnumber;
    NTS.CONNUMBER = connumber;
    std::string text;
    const int sentences = r.Range(1, 4);
    for (int s = 0; s < sentences; ++s) {
      if (!text.empty()) text += ' ';
      text += r.Pick(kNoteSentences);
    }
    NTS.NOTE.set(MemoText(Wrap(text, 50), 50, 10));
    return Add(NTS);
  }

  bool Notes() {
    return ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t first, int) {
      // The contact's own notes share one stream, while each other contact below has its own, so
      // changing the number of notes per contact leaves the notes on other contacts alone.
      Rng r = StreamFor(seed_, kNoteStream, static_cast<uint64_t>(c.number));
      for (int i = 0; i < c.notes; ++i)
        if (!NoteRecord(c.number, 0, r)) return false;
      for (int i = 0; i < c.others; ++i) {
        Rng o = StreamFor(seed_, kOtherNoteStream, static_cast<uint64_t>(first + i));
        // The chance is drawn first and the note continues from the same stream; about 3 in 10
        // other contacts get a note, and none gets two.
        if (o.Chance(30) && !NoteRecord(c.number, first + i, o)) return false;
      }
      return true;
    });
  }

  bool Descrip() {
    for (const char* d : kDescriptions) {
      f_.DSC.Clear();
      f_.DSC.DESCRIPTION = d;
      if (!Add(f_.DSC)) return false;
    }
    return true;
  }

  // Writes the reminders that the hot list repeats; both loop to the same ReminderCount and so
  // cover the same ones.
  bool Personal() {
    for (int j = 0; j < ReminderCount(contacts_); ++j) {
      Reminder m = ReminderAt(seed_, j, today_);
      f_.PER.Clear();
      f_.PER.DATE = m.date;
      f_.PER.NOTE.set(m.memo);
      if (!Add(f_.PER)) return false;
    }
    return true;
  }

  // A letter is laid out once here, in lines of 65 with at most 84 of them; whatever ran past that
  // would be cut off.
  bool LettersPass() {
    for (const Letter& l : Letters()) {
      f_.LET.Clear();
      f_.LET.DESCRIPTION = l.description;
      f_.LET.LETTER.set(MemoText(Paragraphs(l.paragraphs, 65), 65, 84));
      if (!Add(f_.LET)) return false;
    }
    return true;
  }

  // Every appointment in the order they take their slots.
  template <typename Visit>
  bool ForEachAppointment(Visit visit) {
    // Follows the last slot a contact took, so the appointments without a contact go on from the
    // next one. If the contacts took slots 0 to 11, the first loose one gets 12.
    int slots = 0;
    bool ok = ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t, int slot) {
      // A contact without a slot is passed over; returning true keeps the walk going.
      if (slot < 0) return true;
      slots = slot + 1;
      return visit(ContactAppointment(c, slot, today_), &c);
    });
    // Stops early when the window is full, because from k = kSlots on SlotOf would give out slots
    // already taken.
    for (int j = 0; ok && j < LooseAppointmentCount(contacts_) && slots < kSlots; ++j, ++slots)
      ok = visit(LooseAppointmentAt(j, slots, today_), nullptr);
    return ok;
  }

  // The comment is laid out in up to five lines of 40, narrower than the notes and reminders.
  bool Appoint() {
    AppointFile& APP = f_.APP;
    return ForEachAppointment([&](const Appointment& a, const ContactPlan*) {
      APP.Clear();
      APP.NAME = a.name;
      APP.COMPANY = a.company;
      APP.STREET = a.street;
      APP.CITYSTATEZIP = a.citystatezip;
      APP.COMPHONE = a.comphone;
      APP.CONPHONE = a.conphone;
      APP.EXT = a.ext;
      APP.DATE = a.slot.date;
      APP.TIME = a.slot.time;
      APP.COMNUMBER = a.comnumber;
      APP.COMMENT.set(MemoText(Wrap(a.comment, 40), 40, 5));
      return Add(APP);
    });
  }

  bool History() {
    HistoryFile& HIS = f_.HIS;
    const auto& letters = Letters();
    // Each entry carries the contact's name as text besides its number.
    auto add = [&](int32_t number, int32_t date, const std::string& action, const char* activity,
                   const std::string& name) {
      HIS.Clear();
      HIS.COMNUMBER = number;
      HIS.DATE = date;
      HIS.ACTION = action;
      HIS.ACTIVITY = activity;
      HIS.NAME = name;
      return Add(HIS);
    };
    return ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t, int slot) {
      Rng r = StreamFor(seed_, kHistoryStream, static_cast<uint64_t>(c.number));
      for (int i = 0; i < c.history; ++i) {
        const int32_t date = today_ - r.Range(0, 400);
        // About three quarters of the entries are phone calls. The rest name one of the letters,
        // so the action of a letter entry matches a description in the letters file.
        if (r.Chance(75)) {
          if (!add(c.number, date, r.Pick(kPhoneActions), "Phone", LoggedName(c))) return false;
        } else {
          const Letter& l = letters[static_cast<size_t>(r.Below(static_cast<int>(letters.size())))];
          if (!add(c.number, date, l.description, "Letter", LoggedName(c))) return false;
        }
      }
      if (slot >= 0) {
        // The appointment form logs the appointment on the day it is made.
        const Appointment a = ContactAppointment(c, slot, today_);
        // Lies 1 to 14 days before today or before the appointment, whichever is earlier, so an
        // entry is neither in the future nor later than the appointment it reports. One set for 20
        // days ahead was made 1 to 14 days ago; one held 10 days ago was made 11 to 24 days ago.
        const int32_t made = std::min(today_, a.slot.date) - r.Range(1, 14);
        const std::string action = dates::FormatDate(a.slot.date) + " " +
                                   dates::FormatTime(a.slot.time) + " " + a.comment;
        // Date, time and comment together can exceed the action's 45 characters, so the text is
        // fitted to that length first.
        if (!add(c.number, made, Fit(action, 45), "Appoint", a.name)) return false;
      }
      return true;
    });
  }

  bool Followup() {
    FollowupFile& FOL = f_.FOL;
    // Contacts without follow-ups get an empty list and write nothing. Hot later walks the same
    // lists, so the number of follow-up records and of "FOLW_UP" entries is the same.
    return ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t, int) {
      for (const FollowupPlan& u : FollowupsOf(seed_, c, today_)) {
        FOL.Clear();
        FOL.DATE = u.date;
        FOL.COMNUMBER = c.number;
        FOL.NAME = CommaName(c.last, c.first);
        FOL.COMPANY = c.company;
        FOL.ACTION = u.action;
        if (!Add(FOL)) return false;
      }
      return true;
    });
  }

  // The hot list exactly as building it from the four sources would leave it.
  bool Hot() {
    HotFile& HOT = f_.HOT;
    // The four sources are written one after the other: next contact dates, appointments,
    // reminders and follow-ups. Only appointments have a time, the others pass 0; reminders pass 0
    // as the contact number too.
    auto add = [&](int32_t date, int32_t time, int32_t number, std::u32string_view name,
                   std::u32string_view company, const char* source) {
      HOT.Clear();
      HOT.DATE = date;
      HOT.TIME = time;
      HOT.COMNUMBER = number;
      HOT.NAME.set(name);
      HOT.COMPANY.set(company);
      HOT.SOURCE = source;
      return Add(HOT);
    };
    auto u = [](const std::string& s) { return FromUtf8(s); };
    bool ok = ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t, int) {
      // A contact without a next date is entered as well, under date 0.
      return add(c.next_contact, 0, c.number, u(CommaName(c.last, c.first)), u(c.company), "NXT_DATE");
    });
    ok = ok && ForEachAppointment([&](const Appointment& a, const ContactPlan*) {
      return add(a.slot.date, a.slot.time, a.comnumber, u(a.name), u(a.company), "APPOINT");
    });
    for (int j = 0; ok && j < ReminderCount(contacts_); ++j) {
      const Reminder m = ReminderAt(seed_, j, today_);
      const std::u32string note = u(m.memo);
      // The view points into note, which therefore has to stay alive until the record is added.
      const std::u32string_view view = note;
      // A reminder has no name or company, so its text fills both fields: characters 0 to 19 the
      // name, the next 52 the company. substr throws when it starts past the end, so the start is
      // held to the text's length.
      ok = add(m.date, 0, 0, view.substr(0, 20), view.substr(std::min<size_t>(20, view.size()), 52),
               "PERSONAL");
    }
    ok = ok && ForEachContact(seed_, contacts_, today_, [&](const ContactPlan& c, int32_t, int) {
      for (const FollowupPlan& f : FollowupsOf(seed_, c, today_)) {
        if (!add(f.date, 0, c.number, u(Fit(CommaName(c.last, c.first), 20)), u(Fit(c.company, 31)),
                 "FOLW_UP"))
          return false;
      }
      return true;
    });
    return ok;
  }

 private:
  DataFiles& f_;
  uint64_t seed_;
  int contacts_;
  int32_t today_;
};

// The set is built in a folder of its own beside the target files and moved
// into place only when all ten are complete, so that an interrupted run
// never leaves a partial set that would open without a word:
//
//   DIR/.brinmore-new-PID/        the set being built
//       BUILDING                  locked (open-file-description lock) while
//                                 its builder runs; a lock that can be had
//                                 means the builder is gone
//       COMPLETE                  written once all ten are built and closed:
//                                 from then on the set is moved, never dropped
//       COMPANY.DAT ...           the ten files
constexpr std::string_view kStagePrefix = ".brinmore-new-";

// Asks for the lock without waiting and returns false when another holds it. The lock belongs to
// the open file rather than to the process, so a second open conflicts even within one program. It
// ends when the descriptor is closed, also when the process dies, so no stale lock outlives a
// crash. fl starts zeroed because this kind of lock requires l_pid to be 0.
bool LockBuilding(int fd) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Moves `from` to `to` unless `to` exists; true when `to` is there after.
bool MoveNoReplace(const fs::path& from, const fs::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {  // a file system without the flag
    // link fails when the target name exists, so this too replaces nothing. For a moment the file
    // has both names; one left under the old name by a stop in between would still have its data
    // in place.
    if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()), true;
  }
  struct stat st;
  // True also when the target was there before and nothing moved. The caller has to look whether
  // the source is gone, as MoveSet does.
  return lstat(to.c_str(), &st) == 0;
}

// A data file of `dir` that holds no record, taken for this run alone:
// a copy may take its place. Closed again when the object goes.
struct EmptyTarget {
  // The engine is declared before the files that use it, so it is made first and destroyed last.
  // That order must be kept.
  explicit EmptyTarget(const fs::path& dir) : engine(dir), files(engine) {}
  record::Engine engine;
  DataFiles files;
};

// Moves `from` over `to` when `to` is a data file that holds no record and
// no station has open; true when it did.
bool ReplaceEmpty(record::File& target, const fs::path& from) {
  target.Open();
  // A data file whose keys need rebuilding can still tell its record count, so this one error is
  // cleared rather than counted as a reason to refuse.
  if (target.engine().ErrorCode() == record::kKeysMustBeRebuilt) target.engine().ClearError();
  // The error is looked at a second time because reading the count can itself fail, and a 0 from a
  // failed read must not pass for an empty file.
  const bool empty = target.engine().ErrorCode() == record::kOk && target.Records() == 0 &&
                     target.engine().ErrorCode() == record::kOk;
  // Held alone meanwhile, so no station writes into the file replaced.
  const bool moved = empty && std::rename(from.c_str(), target.path().c_str()) == 0;
  // Closing may change errno, so the rename's value is kept and put back for MoveSet's message. A
  // target that holds records or could not be opened is reported as EEXIST.
  const int e = errno;
  target.Close();
  errno = moved ? 0 : (empty ? e : EEXIST);
  return moved;
}

// Moves a complete set into `dir`, each file that is not there yet; with
// replace_empty a file of `dir` that holds no record gives way to the set's.
bool MoveSet(DataFiles& files, const fs::path& stage, const fs::path& dir, std::string& failure,
             bool replace_empty) {
  // Made at the first file that needs replacing, so a move into a directory without such files
  // opens nothing there.
  std::unique_ptr<EmptyTarget> targets;
  for (size_t i = 0; i < files.order.size(); ++i) {
    record::File* f = files.order[i];
    const fs::path name = f->path().filename();
    std::error_code ec;
    // A file absent from the folder was moved by an earlier attempt. This makes the move
    // repeatable: after a stop at the fourth file, the next run skips three and goes on from
    // there.
    if (!fs::exists(stage / name, ec)) continue;  // moved already
    // MoveNoReplace also returns true for a name that was taken all along, so the file counts as
    // moved only when it has left the folder.
    if (MoveNoReplace(stage / name, dir / name) && !fs::exists(stage / name, ec)) continue;
    if (replace_empty) {
      if (!targets) targets = std::make_unique<EmptyTarget>(dir);
      if (ReplaceEmpty(*targets->files.order[i], stage / name)) continue;
    }
    // Files moved before this point stay where they are; the rest wait in the folder for another
    // attempt.
    failure = "cannot move " + name.string() + " into " + dir.string() + ": " +
              (errno == EEXIST ? std::string("a file of that name is there") : std::strerror(errno));
    return false;
  }
  return true;
}

// A set an earlier run left behind: moved into place when it was complete,
// removed when it was not. Sets whose builder still runs are left alone, and
// so is a complete one that cannot be moved yet (a station has a file of
// its name open).
void TidyEarlierRuns(const fs::path& dir, DataFiles& files) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    // Only real directories with the prefix are considered. A symbolic link is passed over, so
    // that the removal below does not start from a link to somewhere else.
    if (name.rfind(kStagePrefix, 0) != 0 || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    // A folder whose lock file cannot be opened gives a negative descriptor and is treated like
    // one whose builder is gone.
    int fd = open((e.path() / "BUILDING").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && !LockBuilding(fd)) {
      close(fd);
      continue;  // its builder is running
    }
    std::string ignored;
    // Kept only when the set is complete and could not be moved fully. An incomplete set is
    // removed, and so is the folder left over after a full move. Empty files in the directory give
    // way here.
    const bool keep = fs::exists(e.path() / "COMPLETE", ec) && !MoveSet(files, e.path(), dir, ignored, true);
    // Held until the move has been tried, so another run that looks at the folder meanwhile takes
    // it for one in use and leaves it alone.
    if (fd >= 0) close(fd);
    if (!keep) fs::remove_all(e.path(), ec);
  }
}

// The ten files of `dir` that exist, as "COMPANY.DAT, NOTES.DAT".
std::string ExistingFiles(DataFiles& files) {
  std::string found;
  for (record::File* f : files.order) {
    std::error_code ec;
    // A name whose state cannot be determined counts as existing, so doubt leads to a refusal
    // rather than to an overwrite.
    if (fs::exists(f->path(), ec) || ec) {
      if (!found.empty()) found += ", ";
      found += f->path().filename().string();
    }
  }
  return found;
}

CreateOutcome Fail(std::string message) { return {false, std::move(message)}; }

// The ten files of `dir` that hold records (or cannot be read), for a copy
// that may replace empty ones: "refusing to overwrite ..." or empty.
std::string HoldingRecords(DataFiles& files) {
  for (record::File* f : files.order) {
    std::error_code ec;
    // Only a file known to be absent is skipped. When the check itself fails, the file is opened
    // below and that result decides.
    if (!fs::exists(f->path(), ec) && !ec) continue;
    f->Open();
    record::Engine& engine = f->engine();
    if (engine.ErrorCode() == record::kKeysMustBeRebuilt) engine.ClearError();
    // -1 stands for a file that could not be read, which keeps it apart from an empty one: 0 lets
    // the copy go on, the other two refuse.
    const int64_t records = engine.ErrorCode() == record::kOk ? f->Records() : -1;
    // Taken before closing, as the engine may hold a different error text afterwards.
    const std::string why = engine.Error();
    f->Close();
    if (records == 0) continue;
    if (records > 0) return "refusing to overwrite " + f->path().string() + ", which holds " + Counted(records, "record", "records");
    return "refusing to overwrite " + f->path().string() + ": " + why;
  }
  return {};
}

}  // namespace

// Makes `dir`, refuses when one of the ten exists (holds a record, with
// replace_empty), creates the ten files in a folder of their own and runs
// `fill` on them open; moves them into `dir` when all are complete, and
// removes the folder on any failure.
CreateOutcome CreateSet(const fs::path& dir, const std::function<bool(DataFiles&, std::string&)>& fill,
                        bool replace_empty) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Fail("cannot create directory " + dir.string() + ": " + ec.message());
  if (!fs::is_directory(dir, ec)) return Fail(dir.string() + " is not a directory");

  {
    // This engine looks at the target directory and is gone at the end of the block, before the
    // set is built with another engine on the new folder.
    record::Engine engine(dir);
    DataFiles target(engine);
    // Comes before the checks because it can change their result: a complete set left by an
    // earlier run is moved in now, and its files then make this run refuse instead of building a
    // second set beside it.
    TidyEarlierRuns(dir, target);
    if (replace_empty) {
      if (const std::string holding = HoldingRecords(target); !holding.empty()) return Fail(holding);
    } else if (const std::string existing = ExistingFiles(target); !existing.empty()) {
      return Fail("refusing to overwrite existing data files in " + dir.string() + ": " + existing);
    }
  }

  // The process id keeps runs going on at the same time in separate folders. A folder already
  // bearing this name comes from an ended process with the same id, so it is cleared first.
  const fs::path stage = dir / (std::string(kStagePrefix) + std::to_string(getpid()));
  fs::remove_all(stage, ec);
  // create_directory returns false without an error when the directory is already there, hence the
  // two messages.
  if (!fs::create_directory(stage, ec))
    return Fail("cannot create " + stage.string() + ": " + (ec ? ec.message() : "it exists"));
  // Shared with the directory's group as the directory is, so the files made
  // in it get the mode they would get in the directory itself.
  ::chmod(stage.c_str(), record::NewFileMode(dir) == 0660 ? 0770 : 0700);
  // O_EXCL makes the call fail if the file exists, so the lock is taken on a file this run made.
  // The descriptor stays open until the end, because closing it gives up the lock.
  const int building = open((stage / "BUILDING").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (building < 0 || !LockBuilding(building)) {
    if (building >= 0) close(building);
    fs::remove_all(stage, ec);
    return Fail("cannot lock " + (stage / "BUILDING").string());
  }

  record::Engine engine(stage);
  auto files = std::make_unique<DataFiles>(engine);
  // Used for failures once the folder is locked. It closes the files first, then gives up the lock
  // and removes the folder, so nothing is deleted while still in use here.
  auto undo = [&](std::string message) {
    for (record::File* f : files->order) f->Close();
    close(building);
    fs::remove_all(stage, ec);
    return Fail(std::move(message));
  };
  for (record::File* f : files->order) {
    f->Create();
    if (engine.ErrorCode() != record::kOk) return undo(f->name() + ".DAT: " + engine.Error());
  }
  for (record::File* f : files->order) {
    // Each file is closed after creation and opened again, so fill gets the files open in the
    // ordinary way and a file that cannot be read back is found before any data goes in.
    f->Close();
    f->Open();
    if (engine.ErrorCode() != record::kOk) return undo(f->name() + ".DAT: " + engine.Error());
  }
  std::string failure;
  if (!fill(*files, failure)) return undo(failure);
  for (record::File* f : files->order) {
    // Closing can still write, so its error is checked too; a set with a failed close must not be
    // marked complete.
    f->Close();
    if (engine.ErrorCode() != record::kOk) return undo(f->name() + ".DAT: " + engine.Error());
  }
  const int complete = open((stage / "COMPLETE").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The mark counts only once fsync has succeeded, as later runs decide by its existence whether
  // the set is moved or deleted. It has to come after all ten closes.
  const bool marked = complete >= 0 && fsync(complete) == 0;
  if (complete >= 0) close(complete);
  if (!marked) return undo("cannot write " + (stage / "COMPLETE").string() + ": " + std::strerror(errno));
  // From here the set is complete: a failure leaves it for a later run to
  // move, rather than losing what was built.
  {
    record::Engine target_engine(dir);
    DataFiles target(target_engine);
    // Looks again because building takes time and files may have been created meanwhile. None of
    // the set has been moved yet, so it can still be dropped as a whole.
    if (!replace_empty && !ExistingFiles(target).empty()) {
      return undo("refusing to overwrite data files that appeared in " + dir.string() + " meanwhile");
    }
    // The folder is left in place here, unlike in the failures above: some files may have been
    // moved already, and TidyEarlierRuns can finish the rest.
    if (!MoveSet(target, stage, dir, failure, replace_empty)) {
      close(building);
      return Fail(failure);
    }
  }
  close(building);
  fs::remove_all(stage, ec);
  return {};
}

namespace {

// The directory counterpart of CreateInDatabase, for new sets only: any existing file of the ten
// is a reason to refuse, even an empty one.
template <typename Fill>
CreateOutcome CreateFiles(const fs::path& dir, Fill fill) {
  return CreateSet(dir, fill, false);
}

// The ten tables made in a database: none of them may exist; any failure
// part-way removes the ones this call made.
template <typename Fill>
CreateOutcome CreateInDatabase(const record::Store& store, Fill fill) {
  record::Engine engine(store);
  auto files = std::make_unique<DataFiles>(engine);
  std::string existing;
  for (record::File* f : files->order) {
    f->Share();
    // Code and text are read before Close, which may replace them.
    const int code = engine.ErrorCode();
    const std::string text = engine.Error();
    f->Close();
    if (code == record::kConnectionLost) return Fail("cannot reach the database: " + engine.server_reason());
    // Only "file not found" proves a table absent. Any other result, including an error on
    // opening, counts as existing, so a table in an unknown state is not written over.
    if (code != record::kFileNotFound) existing += (existing.empty() ? "" : ", ") + f->name();
  }
  if (!existing.empty()) return Fail("refusing to overwrite existing data files in the database: " + existing);
  // Holds just the tables this call created, added after each success. undo therefore leaves alone
  // a table that someone else made between the check and the creation.
  std::vector<record::File*> made;
  auto undo = [&](std::string message) {
    for (record::File* f : made) f->Remove();
    return Fail(std::move(message));
  };
  for (record::File* f : files->order) {
    f->Create();
    if (engine.ErrorCode() != record::kOk) return undo(f->name() + ": " + engine.Error());
    made.push_back(f);
  }
  for (record::File* f : files->order) {
    f->Open();
    if (engine.ErrorCode() != record::kOk) return undo(f->name() + ": " + engine.Error());
  }
  std::string failure;
  if (!fill(*files, failure)) return undo(failure);
  // As for a directory, the close is checked because the last writes may fail only then; a failure
  // here still removes all the tables made.
  for (record::File* f : files->order) {
    f->Close();
    if (engine.ErrorCode() != record::kOk) return undo(f->name() + ": " + engine.Error());
  }
  return {};
}

bool FillDemo(DataFiles& files, std::string& failure, int contacts, int32_t today, uint64_t seed) {
  Writer w(files, seed, contacts, today);
  using Pass = bool (Writer::*)();
  // Pairs each file with the pass that fills it, so the loop can open, check and close it the same
  // way for all ten. The passes recompute what they share, so none reads a file another has
  // written.
  struct Step {
    record::File* file;
    Pass pass;
  };
  const Step steps[] = {
      {&files.COM, &Writer::Company}, {&files.CON, &Writer::Contact},
      {&files.NTS, &Writer::Notes},   {&files.DSC, &Writer::Descrip},
      {&files.PER, &Writer::Personal}, {&files.LET, &Writer::LettersPass},
      {&files.APP, &Writer::Appoint}, {&files.HIS, &Writer::History},
      {&files.HOT, &Writer::Hot},     {&files.FOL, &Writer::Followup},
  };
  for (const Step& s : steps) {
    // Neither Stream nor Flush is judged by a return value; Check after each of them picks up the
    // engine's error.
    s.file->Stream();
    if (!w.Check(*s.file) || !(w.*s.pass)()) break;
    if (s.file == &files.COM && !KeepNumbersOnFile(files.COM, files.COM.NUMBERKEY, files.COM.NUMBER)) break;
    if (s.file == &files.CON && !KeepNumbersOnFile(files.CON, files.CON.NUMBERKEY, files.CON.NUMBER)) break;
    s.file->Flush();
    if (!w.Check(*s.file)) break;
    // Closing now writes the pass into the data file, so the disk never
    // holds more than one file's pass twice over.
    s.file->Close();
    if (!w.Check(*s.file)) break;
  }
  failure = w.failure;
  return failure.empty();
}

}  // namespace

// Does the same clearing up as CreateSet without creating anything: complete sets are moved in,
// abandoned unfinished ones are removed, and those still being built stay.
void SettleStagedSets(const fs::path& dir) {
  record::Engine engine(dir);
  DataFiles files(engine);
  TidyEarlierRuns(dir, files);
}

// Looks without moving or deleting, unlike SettleStagedSets. Returns the first folder that is
// being built or holds a complete set; an unfinished one whose builder has gone is passed over.
// Empty means nothing is waiting.
std::string StagedSetWaiting(const fs::path& dir) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kStagePrefix, 0) != 0 || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    int fd = open((e.path() / "BUILDING").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // Failing to get the lock shows that a builder holds it. If the lock is had instead, closing
    // the descriptor on the next line gives it up again at once.
    const bool running = fd >= 0 && !LockBuilding(fd);
    if (fd >= 0) close(fd);
    if (running) return name + " (being built)";
    if (fs::exists(e.path() / "COMPLETE", ec)) return name;
  }
  return {};
}

CreateOutcome CreateEmptyFiles(const fs::path& dir) {
  // The fill has nothing to add, so the set consists of the files as created.
  return CreateFiles(dir, [](DataFiles&, std::string&) { return true; });
}

CreateOutcome CreateDemoFiles(const fs::path& dir, int contacts, int32_t today, uint64_t seed) {
  // Checked before anything is touched on disk. Zero contacts is allowed and still gives
  // descriptions, letters, reminders and a few appointments.
  if (contacts < 0) return Fail("the number of contacts cannot be negative");
  if (today < dates::kFirstDay || today > dates::kLastDay) return Fail("today is not a valid date");
  return CreateFiles(dir, [&](DataFiles& files, std::string& failure) {
    return FillDemo(files, failure, contacts, today, seed);
  });
}

CreateOutcome CreateEmptyFiles(const record::Store& store) {
  if (!store.is_database()) return CreateEmptyFiles(store.directory);
  return CreateInDatabase(store, [](DataFiles&, std::string&) { return true; });
}

CreateOutcome CreateDemoFiles(const record::Store& store, int contacts, int32_t today, uint64_t seed) {
  if (!store.is_database()) return CreateDemoFiles(store.directory, contacts, today, seed);
  // The directory version makes these checks itself; for a database they are made here, before the
  // first table is created.
  if (contacts < 0) return Fail("the number of contacts cannot be negative");
  if (today < dates::kFirstDay || today > dates::kLastDay) return Fail("today is not a valid date");
  return CreateInDatabase(store, [&](DataFiles& files, std::string& failure) {
    return FillDemo(files, failure, contacts, today, seed);
  });
}

}  // namespace brinmore::files
