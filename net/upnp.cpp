// upnp.cpp - Router port mapping over UPnP IGD: SSDP search, device description, SOAP calls.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portopen.h"

namespace {

// Opens a TCP port on the home router and keeps it open. upnp_open multicasts a search, takes the
// description address from the first answer that has one, fetches that description over raw_http
// and looks for a service from kinds with a control URL. It then asks for the mapping through soap
// and checks that the router's external address can be reached from outside. The service, control
// address and LAN address stay in the globals below, where upnp_renew and upnp_close use them
// again, so an open must succeed first and the calls must not overlap.
constexpr int WAIT_MS = 3000;
// Longer than the 2 seconds (MX: 2) the search gives devices to answer.
constexpr int SSDP_WAIT_MS = 2500;
// Seconds, so a mapping lasts an hour unless upnp_renew asks again before then.
constexpr int LEASE = 3600;

// In order of preference: upnp_open takes the first kind that the description offers with a
// control URL.
const char *const kinds[] = {
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
    "urn:schemas-upnp-org:service:WANIPConnection:2",
};

// The port upnp_renew and upnp_close act on; 0 when there is none.
int mapped_port = 0;
char lan_ip[40];
char service[100];
char ctrl_host[64];
int ctrl_port = 80;
char ctrl_path[256];

int wait_readable(int fd, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// Connects with a time-out; the socket is left blocking.
bool connect_within(int fd, const struct sockaddr_in *to, int ms) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = connect(fd, (const struct sockaddr *)to, sizeof *to);
  if (r != 0 && errno != EINPROGRESS) return false;
  if (r != 0) {
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    // A socket also becomes writable when the connection failed, so the outcome has to be read
    // from SO_ERROR.
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0 || e != 0) return false;
  }
  fcntl(fd, F_SETFL, flags);
  return true;
}

bool send_all(int fd, const char *data, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= (size_t)w;
  }
  return true;
}

// One HTTP exchange over plain TCP to a dotted IPv4 address. 1 when anything was received.
int raw_http(const char *ip, int port, const char *head, const char *body, char *out, size_t out_size, char *local_ip,
             size_t local_size) {
  // Emptied first, so that callers can search out as a string even when the exchange fails.
  out[0] = 0;
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  if (inet_pton(AF_INET, ip, &to.sin_addr) != 1) return 0;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (!connect_within(fd, &to, WAIT_MS)) {
    close(fd);
    return 0;
  }
  // The local end of this connection is the machine's address on the router's side, which the
  // mapping needs as its internal client.
  if (local_ip && local_size > 0) {
    struct sockaddr_in me = {};
    socklen_t len = sizeof me;
    char text[INET_ADDRSTRLEN] = "";
    if (getsockname(fd, (struct sockaddr *)&me, &len) == 0) inet_ntop(AF_INET, &me.sin_addr, text, sizeof text);
    snprintf(local_ip, local_size, "%s", text);
  }
  size_t have = 0;
  if (send_all(fd, head, strlen(head)) && (!body || send_all(fd, body, strlen(body)))) {
    // The time-out applies to each read, not to the whole answer, and one byte is kept for the
    // terminator. A peer that leaves the connection open costs one more wait, and what came before
    // it still counts.
    while (have + 1 < out_size && wait_readable(fd, WAIT_MS)) {
      ssize_t r = recv(fd, out + have, out_size - 1 - have, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      have += (size_t)r;
    }
  }
  out[have] = 0;
  close(fd);
  return have > 0;
}

// The text of the element `name` (with or without a namespace prefix) after text, into buf
// (at most size-1 bytes). The position of its closing "</", or null.
const char *xml_tag(const char *text, const char *name, char *buf, size_t size) {
  buf[0] = 0;
  size_t n = strlen(name);
  for (const char *p = strstr(text, name); p; p = strstr(p + 1, name)) {
    // The name must follow "<" or a prefix's colon and be closed by ">" at once, so closing tags,
    // longer names and elements with attributes don't match. Testing p == text first keeps p[-1]
    // inside the buffer.
    if (p == text || (p[-1] != '<' && p[-1] != ':') || p[n] != '>') continue;
    const char *start = p + n + 1;
    const char *end = strstr(start, "</");
    if (!end) return nullptr;
    size_t len = (size_t)(end - start);
    if (len > size - 1) len = size - 1;
    memcpy(buf, start, len);
    buf[len] = 0;
    return end;
  }
  return nullptr;
}

// Splits router:5000/desc.xml into router, 5000 and /desc.xml. Without a port it gives 80, without
// a path "/".
void split_url(const char *url, char *host, size_t host_size, int *port, char *path, size_t path_size) {
  if (strncasecmp(url, "http://", 7) == 0) url += 7;
  const char *slash = strchr(url, '/');
  size_t hl = slash ? (size_t)(slash - url) : strlen(url);
  snprintf(host, host_size, "%.*s", (int)hl, url);
  *port = 80;
  char *colon = strchr(host, ':');
  if (colon) {
    *colon = 0;
    *port = atoi(colon + 1);
  }
  snprintf(path, path_size, "%s", slash ? slash : "/");
}

int soap(const char *action, const char *args, char *out, size_t out_size) {
  char body[1500];
  snprintf(body, sizeof body,
           "<?xml version=\"1.0\"?>\r\n"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:%s xmlns:u=\"%s\">%s</u:%s>"
           "</s:Body></s:Envelope>\r\n",
           action, service, args, action);
  char head[1024];
  snprintf(head, sizeof head,
           "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: "
           "\"%s#%s\"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n",
           ctrl_path, ctrl_host, ctrl_port, service, action, (int)strlen(body));
  // The result can be ignored: after a failed exchange out is empty, so no 200 is found and the
  // call counts as failed.
  raw_http(ctrl_host, ctrl_port, head, body, out, out_size, nullptr, 0);
  return strstr(out, " 200 ") != nullptr;
}

int add_mapping_lease(int port, int lease) {
  char args[900], out[4096];
  snprintf(args, sizeof args,
           "<NewRemoteHost></NewRemoteHost><NewExternalPort>%d</NewExternalPort><NewProtocol>TCP</NewProtocol>"
           "<NewInternalPort>%d</NewInternalPort><NewInternalClient>%s</NewInternalClient><NewEnabled>1</NewEnabled>"
           "<NewPortMappingDescription>Vek game</NewPortMappingDescription><NewLeaseDuration>%d</NewLeaseDuration>",
           port, port, lan_ip, lease);
  return soap("AddPortMapping", args, out, sizeof out);
}

// Some routers accept only mappings without an end, so a refused lease is tried again with 0,
// which asks for that.
int add_mapping(int port) { return add_mapping_lease(port, LEASE) || add_mapping_lease(port, 0); }

void delete_mapping(int port) {
  char args[300], out[4096];
  snprintf(args, sizeof args,
           "<NewRemoteHost></NewRemoteHost><NewExternalPort>%d</NewExternalPort><NewProtocol>TCP</NewProtocol>", port);
  soap("DeletePortMapping", args, out, sizeof out);
}

bool unreachable_address(const char *ip) {
  int a = atoi(ip), b = 0;
  const char *dot = strchr(ip, '.');
  if (dot) b = atoi(dot + 1);
  return a == 0 || a == 10 || a == 127 || (a == 100 && b >= 64 && b <= 127) || (a == 172 && b >= 16 && b <= 31) ||
         (a == 192 && b == 168);
}

void say(char *err, size_t size, const char *text) {
  if (err && size > 0) snprintf(err, size, "%s", text);
}

} // namespace

int upnp_open(int port, char *external_ip, size_t ext_size, char *err, size_t err_size) {
  // A failed open thus leaves nothing for upnp_renew or upnp_close to act on.
  mapped_port = 0;
  if (external_ip && ext_size > 0) external_ip[0] = 0;
  say(err, err_size, "");
  bool test = getenv("VEK_UPNP_TEST") != nullptr;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    say(err, err_size, "Couldn't use the network.");
    return 0;
  }
  struct sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(1900);
  inet_pton(AF_INET, test ? "127.0.0.1" : "239.255.255.250", &to.sin_addr);
  // All three searches leave from one socket, and the answers come back to it, whichever kind they
  // are for.
  for (const char *kind : kinds) {
    char msg[300];
    int n = snprintf(msg, sizeof msg,
                     "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: "
                     "%s\r\n\r\n",
                     kind);
    sendto(fd, msg, (size_t)n, 0, (const struct sockaddr *)&to, sizeof to);
  }
  char location[300] = "";
  while (!location[0] && wait_readable(fd, SSDP_WAIT_MS)) {
    char dgram[2048];
    ssize_t r = recv(fd, dgram, sizeof dgram - 1, 0);
    if (r <= 0) break;
    dgram[r] = 0;
    for (char *p = dgram; (p = strchr(p, '\n')) != nullptr; p++) {
      // The match starts at the newline, so LOCATION counts only at the start of a line, in upper
      // or lower case.
      if (strncasecmp(p, "\nLOCATION:", 10) != 0) continue;
      const char *v = p + 10;
      while (*v == ' ') v++;
      size_t len = strcspn(v, "\r\n");
      if (len > sizeof location - 1) len = sizeof location - 1;
      memcpy(location, v, len);
      location[len] = 0;
      break;
    }
  }
  close(fd);
  if (!location[0]) {
    say(err, err_size, "Your router didn't answer (UPnP is off, or it doesn't have it).");
    return 0;
  }
  char host[64], path[256];
  int dport;
  split_url(location, host, sizeof host, &dport, path, sizeof path);
  char head[700];
  snprintf(head, sizeof head, "GET %s HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n", path, host, dport);
  std::string desc(65536, '\0');
  // This request also fills lan_ip, so it must come before add_mapping. If it fails, desc reads as
  // empty and no kind is found.
  raw_http(host, dport, head, nullptr, desc.data(), desc.size(), lan_ip, sizeof lan_ip);
  bool found = false;
  for (const char *kind : kinds) {
    const char *at = strstr(desc.c_str(), kind);
    if (!at) continue;
    char ctrl[300];
    // The search starts at the service's type, so the control URL found is the first one after it.
    if (!xml_tag(at, "controlURL", ctrl, sizeof ctrl)) continue;
    snprintf(service, sizeof service, "%s", kind);
    // A bare path belongs to the host and port that served the description.
    if (ctrl[0] == '/') {
      snprintf(ctrl_host, sizeof ctrl_host, "%s", host);
      ctrl_port = dport;
      snprintf(ctrl_path, sizeof ctrl_path, "%.255s", ctrl);
    } else {
      split_url(ctrl, ctrl_host, sizeof ctrl_host, &ctrl_port, ctrl_path, sizeof ctrl_path);
    }
    found = true;
    break;
  }
  if (!found) {
    say(err, err_size, "Your router answered, but can't open ports for games.");
    return 0;
  }
  if (!add_mapping(port)) {
    char text[120];
    snprintf(text, sizeof text, "Your router said no to opening port %d for the game.", port);
    say(err, err_size, text);
    return 0;
  }
  mapped_port = port;
  char out[4096], ext[64];
  soap("GetExternalIPAddress", "", out, sizeof out);
  xml_tag(out, "NewExternalIPAddress", ext, sizeof ext);
  // An address that can't be reached from outside makes the mapping useless, so it is removed
  // again. An empty ext, when the router doesn't tell, still counts as success and is passed on
  // empty. The test mode skips this check.
  if (ext[0] && unreachable_address(ext) && !test) {
    say(err, err_size,
        "Your internet provider shares one address between many homes, so others can't reach you directly.");
    delete_mapping(port);
    mapped_port = 0;
    return 0;
  }
  if (external_ip && ext_size > 0) snprintf(external_ip, ext_size, "%s", ext);
  return 1;
}

void upnp_renew() {
  // Asking again for the same port starts a new lease with the stored control address; a refusal
  // isn't reported.
  if (mapped_port) add_mapping(mapped_port);
}

void upnp_close() {
  if (!mapped_port) return;
  delete_mapping(mapped_port);
  // Cleared whatever the router answered, so a second close does nothing.
  mapped_port = 0;
}
