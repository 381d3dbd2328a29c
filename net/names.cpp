// names.cpp - Username and display name rules, with a word filter that sees through look-alike letters.
#include "names.h"

#include <cstring>
#include <string>

namespace {

// Offensive terms, lower case after folding. Substring terms are refused anywhere in a name;
// word terms only as a whole name or a whole word of one (they are too short, or too common
// inside ordinary words, to be refused anywhere).
const char *const BAD_ANY[] = {
    "fuck",   "shit",    "cunt",    "bitch",   "whore",  "slut",    "nigger", "nigga",
    "faggot", "penis",   "vagina",  "dildo",   "porn",   "rapist",  "nazi",   "hitler",
    "pussy",  "wanker",  "bastard", "retard",  "molest", "pedo",    "incest", "orgasm",
    "blowjob", "handjob", "jizz",   "cocksuck", "motherf", "kkk",   "heilh",  "spastic",
};
const char *const BAD_WORD[] = {
    "ass",  "arse", "cum",   "fag",  "tit",  "tits", "hoe",  "dick", "cock", "nig",  "coon", "spic", "chink",
    "kike", "twat", "prick", "anal", "anus", "sex",  "rape", "raped", "piss", "crap", "damn", "homo",
};
const char BAD_NUMBER[] = "1488";

// The limits 3 and 20 stand again as numbers in vek_name_problem, so a change there needs these
// two sentences changed too.
const char username_msg[] = "A username is 3 to 20 letters, numbers or _ (no spaces).";
const char display_msg[] = "A display name is 3 to 20 letters, numbers, spaces or _.";
const char spaces_msg[] = "No spaces at the start or end, or two in a row.";
const char refused_msg[] = "That name isn't allowed in Vek. Pick another.";

// Reduces text to the letters it would be read as: capitals become small, some digits and signs
// become the letter they resemble, and other bytes, separators included, are left out. "B4_d"
// folds to "bad".
std::string fold(const char *text, size_t n) {
  std::string out;
  for (size_t i = 0; i < n && text[i] && out.size() < 63; i++) {
    unsigned char c = (unsigned char)text[i];
    char f = 0;
    if (c >= 'A' && c <= 'Z') f = (char)(c + 32);
    else if (c >= 'a' && c <= 'z') f = (char)c;
    else if (c == '!' || c == '1' || c == '|') f = 'i';
    else if (c == '$' || c == '5') f = 's';
    else if (c == '0') f = 'o';
    else if (c == '3') f = 'e';
    else if (c == '4' || c == '@') f = 'a';
    else if (c == '7') f = 't';
    else if (c == '8') f = 'b';
    if (f) out += f;
  }
  return out;
}

// Joins a run of the same letter into one, so a stretched spelling still matches: "baaad" becomes
// "bad".
std::string squeeze(const std::string &s) {
  std::string out;
  for (char c : s)
    if (out.empty() || out.back() != c) out += c;
  return out;
}

int is_word_term(const std::string &folded, const std::string &squeezed) {
  for (const char *t : BAD_WORD)
    if (folded == t || squeezed == t) return 1;
  return 0;
}

} // namespace

const char *vek_name_problem(const char *name, int is_display) {
  const char *kind_msg = is_display ? display_msg : username_msg;
  size_t n = strlen(name);
  if (n < 3 || n > 20) return kind_msg;
  for (size_t i = 0; i < n; i++) {
    char c = name[i];
    int ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
             (is_display && c == ' ');
    if (!ok) return kind_msg;
  }
  if (is_display && (name[0] == ' ' || name[n - 1] == ' ' || strstr(name, "  "))) return spaces_msg;
  std::string folded = fold(name, n), squeezed = squeeze(folded);
  // The number is sought in the raw name because folding turns digits into letters: "1488" would
  // be "iabb" by then.
  if (strstr(name, BAD_NUMBER)) return refused_msg;
  for (const char *t : BAD_ANY) {
    // The term is squeezed too, to match the squeezed name. One left with 3 letters or fewer is
    // not tried that way: "kkk" shrinks to "k" and would refuse any name with a k in it.
    std::string st = squeeze(t);
    if (folded.find(t) != std::string::npos || (st.size() > 3 && squeezed.find(st) != std::string::npos))
      return refused_msg;
  }
  if (is_word_term(folded, squeezed)) return refused_msg;
  // Words are cut from the raw name, since folding loses separators and capitals. "MyBoat_2" gives
  // "My", "Boat" and "2": a separator is skipped, but a capital after a small letter starts the
  // next word and is kept.
  size_t start = 0;
  while (start < n) {
    size_t end = start + 1;
    while (end < n) {
      char c = name[end], prev = name[end - 1];
      if (c == ' ' || c == '-' || c == '_') break;
      if (c >= 'A' && c <= 'Z' && prev >= 'a' && prev <= 'z') break;
      end++;
    }
    std::string wf = fold(name + start, end - start);
    if (is_word_term(wf, squeeze(wf))) return refused_msg;
    if (end >= n) break;
    char b = name[end];
    start = (b == ' ' || b == '-' || b == '_') ? end + 1 : end;
  }
  return nullptr;
}

// The null test must come first, as vek_name_problem takes the length of name at once.
int vek_name_ok(const char *name, int is_display) { return name && !vek_name_problem(name, is_display); }

static char name_fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

void vek_name_key(const char *name, char *out, int size) {
  int k = 0;
  for (const char *s = name ? name : ""; *s && k < size - 1; s++) out[k++] = name_fold(*s);
  out[k] = 0;
}

int vek_name_same(const char *a, const char *b) {
  // Stops at the first difference or at the end of a. The comparison after it then holds only if
  // both texts ended together: "Bob" against "bobby" stops at a zero byte and a "b", which differ.
  for (; *a && name_fold(*a) == name_fold(*b); a++, b++) {
  }
  return name_fold(*a) == name_fold(*b);
}
