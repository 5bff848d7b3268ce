// Scry preprocessor: rewrites the source's lines in place (directives,
// comments, macros, includes, title and author) before the compiler reads
// them. Line info travels with every inserted line, so messages name the
// file and line the text came from.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sccomp.h"

namespace scc {

namespace {

// Reads the source token by token and edits the lines under the reader, so that the compiler finds
// comments, conditionals and macro calls already resolved. preprocess seeds the built-in macros
// and calls run, which sends a leading # to directive, wipes the lines of skipped branches, and
// passes block comments to blockComment and macro names to expand. Lines are emptied or shortened
// but not removed, so their info entries keep matching; include alone inserts lines, in both
// vectors at once. After an edit the position is set so that reading resumes on the new text or
// past what was cut.
struct Macro {
  bool withParams = false;
  std::vector<std::string> params;
  std::string body;
};

// One open conditional. Once taken is set it stays set, so at most one branch of a chain is
// processed.
struct Cond {
  // State of the surrounding block when this one was opened; it keeps all branches here off if
  // that block is skipped.
  bool parentSkipping;
  bool active;   // the present branch is being processed
  bool taken;    // some branch was active
};

// An include on a line of depth 98 still works and gives its text depth 99; the next level fails,
// which also stops a file that includes itself.
constexpr int kMaxIncludeDepth = 100;
// The count starts again on another line; the 1025th expansion in a row on one line fails.
constexpr int kMaxExpansionsPerLine = 1024;
constexpr size_t kMaxLineAfterMacros = 1 << 16;
constexpr size_t kMaxCondDepth = 1000;

struct Pre {
  Source& s;
  std::string baseDir;
  std::unordered_map<std::string, Macro> macros;
  std::vector<Cond> conds;
  size_t expansionLine = (size_t)-1;
  int expansions = 0;

  // The innermost entry is enough to look at, because its parentSkipping carries the state of the
  // outer ones.
  bool skipping() const { return !conds.empty() && (!conds.back().active || conds.back().parentSkipping); }

  // reads a token that must stand on the directive's line
  bool tokenOnLine(size_t line) {
    // readToken crosses line ends, so a token found on a later line has to be given back.
    Pos before{s.line, s.col};
    if (!readToken(s) || s.lexLine != line) {
      setPosition(s, before.line, before.col);
      return false;
    }
    return true;
  }

  void define(size_t line) {
    if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
    if (isPunct((unsigned char)s.lex[0]) || s.lex[0] == '"' || s.lex[0] == '\'' || s.lex[0] == '(' ||
        s.lex[0] == ')' || s.lex[0] == ';')
      fail(errSYNTAX, "Parse error at %s", " macro definition");
    std::string name = s.lex;
    // This holds for the built-in names too: a script must #undef bool before it can define it.
    if (macros.count(name)) fail(errSYNTAX, "Macro `%s' redefined", name.c_str());
    Macro m;
    const std::string& l = s.lines[line];
    // No blank may stand before the parenthesis: "#define F(x)" has a parameter, while "#define F
    // (x)" has the body "(x)".
    if (s.col < l.size() && l[s.col] == '(') {
      m.withParams = true;
      size_t close = l.find(')', s.col);
      if (close == std::string::npos) fail(errSYNTAX, "Parse error");
      std::string list = l.substr(s.col + 1, close - s.col - 1);
      std::string cur;
      for (char c : list) {
        if (c == ',') {
          m.params.push_back(cur);
          cur.clear();
        } else if (c != ' ' && c != '\t') {
          cur.push_back(c);
        }
      }
      // "()" leaves the list empty, while "(a,)" keeps an empty second name, which makes
      // substitute fail once the macro is used.
      if (!cur.empty() || !m.params.empty()) m.params.push_back(cur);
      s.col = close + 1;
    }
    if (s.col >= l.size()) {
      m.body = " ";
    } else {
      m.body = readLine(s, true);
      // A space instead of nothing keeps the tokens on either side of the macro's name apart.
      if (m.body.empty()) m.body = " ";
    }
    macros.emplace(name, std::move(m));
  }

  // Takes one token, not the whole rest of the line, and strips the quotes if it is a string.
  std::string restOfLineWord(size_t line) {
    if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
    std::string t = s.lex;
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
  }

  void include(size_t line, size_t hashCol) {
    if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
    std::string tok = s.lex;
    std::string text, display;
    if (tok.size() >= 2 && tok.front() == '"') {
      std::string name = tok.substr(1, tok.size() - 2);
      std::ifstream f(name, std::ios::binary);
      // The name is tried as given first, then under baseDir unless it is an absolute path.
      if (!f && !baseDir.empty() && name[0] != '/') f.open(baseDir + "/" + name, std::ios::binary);
      if (!f) fail(errSYNTAX, "Unable to include file `%s'", name.c_str());
      std::ostringstream ss;
      ss << f.rdbuf();
      text = ss.str();
      display = name;
    } else {
      const char* h = headerLookup ? headerLookup(tok.c_str()) : nullptr;
      if (!h) fail(errSYNTAX, "Unable to include internal `%s'", tok.c_str());
      text = h;
      display = tok;
    }
    // A copy, not a reference, because the insertion below may move the info vector's storage.
    LineInfo here = s.info[line];
    if (here.depth + 1 >= kMaxIncludeDepth) fail(errSYNTAX, "Includes nested deeper than %d", kMaxIncludeDepth);
    C->names.push_back(display);
    int nameIdx = (int)C->names.size() - 1;
    Source inc;
    sourceFromText(inc, text, nameIdx);
    for (auto& li : inc.info) li.depth = here.depth + 1;
    // the included file's last line tells the compiler where the includer resumes
    std::string back = "#! " + std::to_string(here.number) + " \"" +
                       (here.depth == 0 ? std::string("!!_internal_Script") : C->names[here.name]) + "\"";
    inc.lines.back() = back;
    inc.info.back() = here;
    s.lines[line] = s.lines[line].substr(0, hashCol) + "#! 0 \"" + display + "\"";
    s.lines.insert(s.lines.begin() + line + 1, inc.lines.begin(), inc.lines.end());
    s.info.insert(s.info.begin() + line + 1, inc.info.begin(), inc.info.end());
    // go on with the included text
    setPosition(s, line + 1, 0);
  }

  void directive(size_t line, size_t hashCol) {
    if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
    std::string d = s.lex;
    if (d == "!") {
      // One past the line's length, so the next getChar moves on to the following line.
      s.col = s.lines[line].size() + 1;  // a position marker stays for the compiler
      return;
    }
    bool skip = skipping();
    auto cut = [&] { s.lines[line].resize(hashCol); };
    if (d == "title" || d == "author") {
      std::string t = restOfLineWord(line);
      if (d == "title") {
        C->title = t;
        C->names[s.info[line].name] = t;  // messages name the script by its title
      } else {
        C->author = t;
      }
      cut();
    } else if (d == "define") {
      if (!skip) define(line);
      cut();
    } else if (d == "undef") {
      if (!skip) {
        if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
        if (!macros.erase(s.lex)) fail(errSYNTAX, "Undefining not defined macro");
      }
      cut();
    } else if (d == "ifdef" || d == "ifndef" || d == "if") {
      if (conds.size() >= kMaxCondDepth) fail(errSYNTAX, "Conditionals nested deeper than %zu", kMaxCondDepth);
      bool negate = d == "ifndef";
      if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
      // The forms understood are "defined NAME" and "!defined NAME", with the name as a single
      // token.
      if (d == "if") {
        if (s.lex == "!") {
          negate = true;
          if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
        }
        if (s.lex != "defined") fail(errSYNTAX, "Unknown #%s directive", s.lex.c_str());
        if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
      }
      bool on = macros.count(s.lex) != 0;
      if (negate) on = !on;
      // Pushed inside a skipped branch as well, so that each #endif pops the entry of its own #if.
      conds.push_back({skip, on, on});
      cut();
    } else if (d == "else") {
      if (conds.empty()) fail(errSYNTAX, "#else without #if");
      // taken must be read before it is set: after an #ifdef of an unknown name this branch turns
      // active, and after a taken branch it stays off.
      conds.back().active = !conds.back().taken;
      conds.back().taken = true;
      cut();
    } else if (d == "elif") {
      if (conds.empty()) fail(errSYNTAX, "#elif without #if");
      if (!tokenOnLine(line)) fail(errSYNTAX, "Parse error");
      // the first branch whose name is defined is the one processed
      bool on = !conds.back().taken && macros.count(s.lex) != 0;
      conds.back().active = on;
      if (on) conds.back().taken = true;
      cut();
    } else if (d == "endif") {
      if (conds.empty()) fail(errSYNTAX, "#endif without #if");
      conds.pop_back();
      cut();
    } else if (d == "include") {
      if (skip) {
        cut();
      } else {
        // There is no cut here, because the line now holds the marker that include wrote.
        include(line, hashCol);
        return;
      }
    } else {
      // An unknown directive is an error only in live text; a skipped branch may contain one.
      if (!skip) fail(errSYNTAX, "Undefined or invalid # directive");
      cut();
    }
    setPosition(s, line, s.lines[line].size() + 1);
  }

  void blockComment(size_t line, size_t col) {
    // the comment's end, searched as plain text
    size_t l = line, c = col + 2;
    while (true) {
      if (l >= s.lines.size()) fail(errSYNTAX, "Parse error");
      size_t e = s.lines[l].find("*/", c);
      if (e != std::string::npos) {
        c = e + 2;
        break;
      }
      l++;
      c = 0;
    }
    if (l == line) {
      std::string& t = s.lines[line];
      t = t.substr(0, col) + " " + t.substr(c);
      setPosition(s, line, col + 1);
    } else {
      s.lines[line].resize(col);
      for (size_t i = line + 1; i < l; i++) s.lines[i].clear();
      s.lines[l] = s.lines[l].substr(c);
      // Text after the comment now begins its line, so a # that comes first there is read as a
      // directive.
      setPosition(s, l, 0);
    }
  }

  // Collects the actual arguments from just after "(", across lines.
  std::vector<std::string> collectArgs(size_t line, size_t& endCol) {
    std::vector<std::string> args;
    std::string cur;
    // Commas split only at depth 0, so (a, g(b, c)) gives "a" and " g(b, c)"; square brackets do
    // not count. "()" gives one empty argument.
    int depth = 0;
    size_t c = endCol, joined = 0;
    std::string& t = s.lines[line];
    while (true) {
      if (c >= t.size()) {
        // the call goes on in the next line: it joins this one
        size_t n = line + 1 + joined;
        // The source's last line is not joined, so a call that is never closed fails here instead
        // of running off the end.
        if (n + 1 >= s.lines.size()) fail(errSYNTAX, "Parse error");
        t += " " + s.lines[n];
        // Emptied so that its text is not read a second time; `joined` makes the next round look
        // one line further.
        s.lines[n].clear();
        joined++;
        if (t.size() > kMaxLineAfterMacros) fail(errSYNTAX, "Line too long after macro expansion");
        continue;
      }
      char ch = t[c];
      if (ch == '"' || ch == '\'') {
        size_t e = literalEnd(t, c);
        cur.append(t, c, e - c);
        c = e;
        continue;
      }
      if ((ch == ',' || ch == ')') && depth == 0) {
        args.push_back(cur);
        cur.clear();
        c++;
        if (ch == ')') break;
        continue;
      }
      if (ch == '(' || ch == '{') depth++;
      if (ch == ')' || ch == '}') depth--;
      cur.push_back(ch);
      c++;
    }
    endCol = c;
    return args;
  }

  static std::string trim(const std::string& t) {
    size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  }

  // Builds the replacement in one pass over the body. Inserted argument text is not searched for
  // parameter names: with parameters a and b, the call F(b, 1) turns the body "a b" into "b 1".
  // Macros named in the result are left for run, which reads the line again.
  std::string substitute(const Macro& m, const std::vector<std::string>& args, const std::string& name) {
    // One blank argument is accepted by a macro without parameters, since collectArgs returns that
    // for "()".
    if (args.size() > m.params.size() && !(m.params.empty() && args.size() == 1 && trim(args[0]).empty()))
      fail(errSYNTAX, "Too many parameters for macro `%s'", name.c_str());
    if (args.size() < m.params.size()) fail(errSYNTAX, "Too few parameters for macro `%s'", name.c_str());
    for (auto& p : m.params)
      if (p.empty() || isPunct((unsigned char)p[0])) fail(errSYNTAX, "Parse error at %s", name.c_str());
    const std::string& b = m.body;
    std::string out;
    size_t i = 0;
    auto argOf = [&](const std::string& w) -> int {
      for (size_t k = 0; k < m.params.size(); k++)
        if (m.params[k] == w) return (int)k;
      return -1;
    };
    while (i < b.size()) {
      char c = b[i];
      if (c == '"' || c == '\'') {
        size_t e = literalEnd(b, i);
        out.append(b, i, e - i);
        i = e;
      } else if (c == '#' && i + 1 < b.size() && b[i + 1] == '#') {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
        // Blanks on both sides of ## go, so with a as x and b as 1 the body "a ## b" becomes x1.
        i += 2;
        while (i < b.size() && (b[i] == ' ' || b[i] == '\t')) i++;
      } else if (c == '#') {
        // A # before a parameter turns its argument into a string and escapes the quotes in it:
        // say "hi" becomes "say \"hi\"". Before anything else the # is copied as it stands.
        size_t j = i + 1;
        while (j < b.size() && b[j] == ' ') j++;
        size_t k = j;
        while (k < b.size() && isWordChar((unsigned char)b[k])) k++;
        int a = argOf(b.substr(j, k - j));
        if (a < 0) {
          out.push_back(c);
          i++;
          continue;
        }
        out.push_back('"');
        for (char ch : trim(args[a])) {
          if (ch == '"') out.push_back('\\');
          out.push_back(ch);
        }
        out.push_back('"');
        i = k;
      } else if (isWordChar((unsigned char)c)) {
        size_t k = i;
        while (k < b.size() && isWordChar((unsigned char)b[k])) k++;
        // Whole words are compared, so the parameter a leaves the word ab alone.
        std::string w = b.substr(i, k - i);
        int a = argOf(w);
        if (a >= 0)
          out += trim(args[a]);
        else
          out += w;
        i = k;
      } else {
        out.push_back(c);
        i++;
      }
    }
    return out;
  }

  // run passes s.lex as `name`, so nothing in here may read a token while the name is still
  // needed.
  void expand(size_t line, size_t col, const std::string& name, const Macro& m) {
    if (line != expansionLine) {
      expansionLine = line;
      expansions = 0;
    }
    // A macro whose body names itself would otherwise be expanded for ever, since the replacement
    // is read again.
    if (++expansions > kMaxExpansionsPerLine)
      fail(errSYNTAX, "Macro `%s' expands without end", name.c_str());
    std::string repl;
    size_t endCol = col + name.size();
    if (!m.withParams) {
      repl = m.body;
    } else {
      // "(" must follow the name
      size_t p = endCol;
      std::string& t = s.lines[line];
      while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) p++;
      // Unlike in #define, blanks may come before the parenthesis, but it must stand on the same
      // line; the bare name is an error.
      if (p >= t.size() || t[p] != '(') fail(errSYNTAX, "Macro `%s' requires parameters", name.c_str());
      endCol = p + 1;
      auto args = collectArgs(line, endCol);
      repl = substitute(m, args, name);
    }
    std::string& t = s.lines[line];
    t.replace(col, endCol - col, repl);
    if (t.size() > kMaxLineAfterMacros) fail(errSYNTAX, "Line too long after macro expansion");
    // Back to the start of the replacement, so that macros in it are expanded in their turn.
    setPosition(s, line, col);
  }

  void run() {
    while (readToken(s)) {
      size_t line = s.lexLine, col = s.lexCol;
      const std::string& tok = s.lex;
      // Tested before skipping(), because a skipped branch must still notice its #else, #elif and
      // #endif.
      if (tok == "#") {
        const std::string& l = s.lines[line];
        if (l.find_first_not_of(" \t") != col) fail(errSYNTAX, "Parse error at %s", "# directive");
        directive(line, col);
        continue;
      }
      if (skipping()) {
        s.lines[line].clear();
        // The line is empty now, so column 1 lies past its end and reading goes on with the next
        // line.
        setPosition(s, line, 1);
        continue;
      }
      // Literals are passed over whole, so macro names and comment marks inside them stay plain
      // text.
      if (tok[0] == '"' || tok[0] == '\'') continue;
      if (tok == "//") {
        s.lines[line].resize(col);
        setPosition(s, line, col + 1);
        continue;
      }
      if (tok == "/*") {
        blockComment(line, col);
        continue;
      }
      if (isPunct((unsigned char)tok[0])) continue;
      auto it = macros.find(tok);
      if (it != macros.end()) {
        Macro m = it->second;
        expand(line, col, tok, m);
      }
    }
    if (!conds.empty()) fail(errSYNTAX, "#endif missing after #if");
  }
};

}  // namespace

void preprocess(Source& s, const std::string& baseDir) {
  Pre p{s, baseDir, {}, {}};
  // Writes to the table directly, without the check for redefinition that define makes.
  auto plain = [&](const char* n, const char* body) { p.macros[n] = Macro{false, {}, body}; };
  plain("Scry", "94");
  plain("WAIT", "__vcpu(56)");
  plain("c_import", "import(1)");
  plain("NULL", "(void*)0");
  plain("MAXINT", "(0x7fffffff)");
  plain("bool", "int");
  plain("true", "1");
  plain("false", "0");
  s.breaks = -1;
  // Makes readLiteral keep escapes as written; it is switched off after the run so that later
  // reads decode them.
  s.preprocessing = true;
  setPosition(s, 0, 0);
  // Leaves the position at the end of the input, not at its start.
  p.run();
  s.preprocessing = false;
}

}  // namespace scc
