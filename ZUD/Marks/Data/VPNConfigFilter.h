#pragma once
// The filter every downloaded VPN configuration passes before openvpn sees it.
//
// The file comes from the server, so it must not make openvpn run a program, load a library,
// read or write a file outside the configuration or set a variable of the environment of the
// programs it runs ("setenv" goes in every form but "setenv opt", which carries another
// directive). Each line is read as openvpn's own
// option parser reads it (words split at every blank of the C locale, double quotes with
// their backslash escapes, single quotes without, comments at the start of a word, a leading
// "--", a byte-order mark on the first line, inline "<name>" blocks up to their "</name>"
// line, "setenv opt" carrying another directive), and a directive of those kinds goes. The
// name of a directive is judged in any case and with any number of dashes (openvpn takes one
// "--" and the case as written, and refuses what it does not know), the words after it as
// openvpn compares them, exactly ("http-proxy h 8080 AUTO" reads a file named "AUTO"). The
// rest stays as written, so the configurations real servers hand out still connect:
// certificates and keys inline, remotes, ciphers, routes, a "<connection>" block (whose
// lines are judged like the others).
//
// Where openvpn versions read a line differently, or a line is not what any version reads
// in one piece, the line goes too and the reason is reported: an unclosed quote, a backslash
// before a character it cannot escape or at the end of the line, a NUL byte, a line longer
// than openvpn's line buffer (it would be read as two), a directive name that is not letters,
// digits and dashes, a line read otherwise when bytes outside ASCII count as blanks (as a
// locale of single-byte characters may count some; each line is judged both ways). Every line written is read by openvpn exactly as it was judged: an
// inline block kept is written with its opening and closing lines in their plain form, and
// its end is taken at the first line any reading could end it at.
#include <QByteArray>
#include <QStringList>

// openvpn reads lines into a buffer of 256 bytes: a line of more bytes, its line feed
// included, is read as two.
constexpr qsizetype kVPNConfigMaxLine = 254;

// The configuration without the lines that go; aDropped (when given) gets one text per line
// that went: its number and why.
QByteArray StripVPNConfig(const QByteArray &aConfig, QStringList *aDropped = nullptr);
