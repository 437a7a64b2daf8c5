/* Refuses a network that is not the test network: lists every adapter that Windows code sees
 * (GetAdaptersAddresses, the call the module's SSDP sockets use) with its addresses, and fails
 * unless each adapter is either loopback with loopback addresses only, or the test link, which
 * holds the given IPv4 address and besides it IPv6 link-local addresses only. At least one
 * adapter must be the test link, so a program run after this check can only reach the test
 * network.
 *   adapter_check.exe TEST-LINK-IPV4
 * Exit status: 0 the adapters are the test network's; 1 they are not (or could not be read);
 * 2 a bad argument. Runs before any packet is sent; sends none itself. */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int IsLoopback(const SOCKADDR* address) {
  if (address->sa_family == AF_INET) {
    const unsigned char* bytes =
        (const unsigned char*)&((const SOCKADDR_IN*)address)->sin_addr;
    return bytes[0] == 127;
  }
  if (address->sa_family == AF_INET6) {
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return memcmp(&((const SOCKADDR_IN6*)address)->sin6_addr, one, 16) == 0;
  }
  return 0;
}

static int IsLinkLocal6(const SOCKADDR* address) {
  if (address->sa_family != AF_INET6) return 0;
  const unsigned char* bytes = ((const SOCKADDR_IN6*)address)->sin6_addr.s6_addr;
  return bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

static int IsAddress4(const SOCKADDR* address, const IN_ADDR* wanted) {
  return address->sa_family == AF_INET &&
         ((const SOCKADDR_IN*)address)->sin_addr.s_addr == wanted->s_addr;
}

int main(int argc, char** argv) {
  IN_ADDR link;
  if (argc != 2 || inet_pton(AF_INET, argv[1], &link) != 1) {
    fprintf(stderr, "usage: adapter_check.exe TEST-LINK-IPV4\n");
    return 2;
  }
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
  ULONG size = 16384;
  IP_ADAPTER_ADDRESSES* adapters = NULL;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  /* The list may grow between the size query and the call: a few tries, no more. */
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    free(adapters);
    adapters = (IP_ADAPTER_ADDRESSES*)malloc(size);
    if (adapters == NULL) return 1;
    result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                                 GAA_FLAG_SKIP_DNS_SERVER,
                                  NULL, adapters, &size);
  }
  if (result != NO_ERROR) {
    fprintf(stderr, "adapter check: GetAdaptersAddresses failed (%lu)\n", result);
    free(adapters);
    return 1;
  }
  int foreign = 0;
  int links = 0;
  for (IP_ADAPTER_ADDRESSES* adapter = adapters; adapter != NULL; adapter = adapter->Next) {
    int loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    int holdsLink = 0;
    for (IP_ADAPTER_UNICAST_ADDRESS* a = adapter->FirstUnicastAddress; a != NULL; a = a->Next) {
      if (IsAddress4(a->Address.lpSockaddr, &link)) holdsLink = 1;
    }
    printf("adapter %s (%s, type %lu):", adapter->AdapterName,
           loopback ? "loopback" : (holdsLink ? "test link" : "other"), adapter->IfType);
    int allowed = loopback || holdsLink;
    for (IP_ADAPTER_UNICAST_ADDRESS* a = adapter->FirstUnicastAddress; a != NULL; a = a->Next) {
      const SOCKADDR* address = a->Address.lpSockaddr;
      char text[INET6_ADDRSTRLEN] = "?";
      DWORD length = sizeof text;
      WSAAddressToStringA((SOCKADDR*)address, a->Address.iSockaddrLength, NULL, text, &length);
      printf(" %s", text);
      int ok = loopback ? IsLoopback(address)
                        : holdsLink && (IsAddress4(address, &link) || IsLinkLocal6(address));
      if (!ok) {
        printf(" (not allowed)");
        allowed = 0;
      }
    }
    printf("\n");
    if (!allowed) foreign = 1;
    if (holdsLink && !loopback) ++links;
  }
  free(adapters);
  if (foreign || links == 0) {
    fprintf(stderr,
            "adapter check: Windows code here sees %s; refusing to run (test traffic goes to "
            "loopback and the test link %s only)\n",
            foreign ? "an adapter outside the test network" : "no test link", argv[1]);
    return 1;
  }
  printf("adapter check: only loopback and the test link %s\n", argv[1]);
  return 0;
}
