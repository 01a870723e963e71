#pragma once
// The kinds of proxy the program can go through: the server connection and the web client
// share the user's one proxy setting.
enum TProxyType { ptSocks4, ptSocks5, ptHTTPS };
