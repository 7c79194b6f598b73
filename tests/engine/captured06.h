#pragma once
// Bytes captured from a real 0.6 ultrapeer on loopback: its handshake blocks,
// the compressed stream it sent a leaf, and messages from that stream.
#include <QByteArray>

namespace qv::captured {

// Its answer to a leaf's GNUTELLA CONNECT/0.6 with Accept-Encoding: deflate.
inline const QByteArray Ultrapeer_Ok = QByteArrayLiteral(
    "GNUTELLA/0.6 200 OK\r\n"
    "User-Agent: gtk-gnutella/1.2.3-14-ga331a-dirty (2024-03-03; Topless; Linux x86_64)\r\n"
    "Pong-Caching: 0.1\r\n"
    "Bye-Packet: 0.1\r\n"
    "GGEP: 0.5\r\n"
    "GUID: 85db3102b1953856fe20ae578edeef26\r\n"
    "Vendor-Message: 0.2\r\n"
    "Remote-IP: 127.0.0.1\r\n"
    "X-Ultrapeer: True\r\n"
    "X-Requeries: False\r\n"
    "Accept-Encoding: deflate\r\n"
    "Content-Encoding: deflate\r\n"
    "X-Ultrapeer-Needed: True\r\n"
    "X-Query-Routing: 0.1\r\n"
    "X-Ultrapeer-Query-Routing: 0.1\r\n"
    "X-Degree: 25\r\n"
    "X-Max-TTL: 4\r\n"
    "X-Dynamic-Querying: 0.1\r\n"
    "X-Ext-Probes: 0.1\r\n"
    "X-Guess: 0.2\r\n"
    "X-Live-Since: Tue, 15 Dec 2026 23:41:20 +0000\r\n"
    "X-Features: tls/1.0, sflag/0.1, HSEP/0.2\r\n"
    "\r\n");

// Its own hello, when told to connect to us.
inline const QByteArray Ultrapeer_Connect = QByteArrayLiteral(
    "GNUTELLA CONNECT/0.6\r\n"
    "Node: 127.0.0.1:6350\r\n"
    "Remote-IP: 127.0.0.1\r\n"
    "User-Agent: gtk-gnutella/1.2.3-14-ga331a-dirty (2024-03-03; Topless; Linux x86_64)\r\n"
    "Pong-Caching: 0.1\r\n"
    "Bye-Packet: 0.1\r\n"
    "GGEP: 0.5\r\n"
    "GUID: 85db3102b1953856fe20ae578edeef26\r\n"
    "Vendor-Message: 0.2\r\n"
    "X-Query-Routing: 0.2\r\n"
    "X-Requeries: False\r\n"
    "Upgrade: TLS/1.0\r\n"
    "Accept-Encoding: deflate\r\n"
    "X-Token: ayHQo792rV81AAW/Yq8soS2wHqKtkERWR70C; JSW6k0W5\r\n"
    "X-Live-Since: Tue, 15 Dec 2026 23:41:20 +0000\r\n"
    "X-Ultrapeer: True\r\n"
    "X-Ultrapeer-Query-Routing: 0.1\r\n"
    "X-Degree: 25\r\n"
    "X-Max-TTL: 4\r\n"
    "X-Dynamic-Querying: 0.1\r\n"
    "X-Ext-Probes: 0.1\r\n"
    "X-Guess: 0.2\r\n"
    "X-Features: tls/1.0, sflag/0.1, HSEP/0.2\r\n"
    "\r\n");

// Its answer to a leaf that did not offer deflate.
inline const QByteArray Refused_Uncompressed = QByteArrayLiteral(
    "GNUTELLA/0.6 403 Compressed connection preferred\r\n"
    "User-Agent: gtk-gnutella/1.2.3-14-ga331a-dirty (2024-03-03; Topless; Linux x86_64)\r\n"
    "Remote-IP: 127.0.0.1\r\n"
    "X-Live-Since: Tue, 15 Dec 2026 23:41:20 +0000\r\n"
    "\r\n");

// What followed its handshake to a leaf that searched for "lab alpha": one zlib stream.
inline const QByteArray Stream_Compressed = QByteArray::fromHex(
    "68815ccf5b0ac2301005d0195fc5367e3629f8e50604dd4195f48115623be0fedd481dd26b5107c2c9bd218410fdce89"
    "e9f515f774f165bf228e26308346ade55627b38be816398539b4d0c142eddabb5fc34cef4f2ea306bd416fd0efd0e7b3"
    "d3b945b6c80ed9217fde2b34ff8f7efc886daa6b43cde003d3b32985e9d1073dafce958ca35c43cb24dd70607a030000"
    "fffffa151c24599ee21ab464e37f0de3cccda68d6c0c6b819a19cf49d403490110138877703330e424262924e6146424"
    "2a14e7e7a5ebe51618339416e5591567241a5a39f9394685bb18399bf9390644860679faf80545189bba38b99a4478b8"
    "b81b07ca1c660a0989289c263cdd3777dd217eb3430bfe3fdbb9f78081cfa165eef6854dce212e621714b3c121caa4a3"
    "789815c4080b6664646266487dbcb701e8023e76d6c5860ccccd40573bb4de3664da38d522ec9fc2baf0be7befd50000"
    "0000ffff");

// The same stream inflated: two vendor messages, then a query hit.
inline const QByteArray Stream_Plain = QByteArray::fromHex(
    "00000000000000000000000000000000310100e200000000000000000000001b00424541520400010042454152070001"
    "00424541520b000100424541520c00010047544b470700010047544b470700020047544b470900010047544b470a0001"
    "0047544b471500010047544b471600010047544b471700010047544b47180001004c494d45050001004c494d450b0002"
    "004c494d450b0003004c494d450c0001004c494d450c0002004c494d450c0003004c494d450d0001004c494d45150001"
    "004c494d45150002004c494d45160001004c494d45160002004c494d45170001004c494d45170002004c494d45180001"
    "004c494d4518000200000000000000000000000000000000003101002e000000000000000a0000000600485345500100"
    "57484154010051525031010046324654ffff544350490100544c53210100fa53521977644552a4b1ff283369b3358106"
    "00ad00000001ce187f0000011000000001000000b80b00006c616220616c70686120736f6e672e6d70330075726e3a73"
    "6861313a424e415a57443243364e4150595552494c4e52583335444245345848444733511cc302545458719613974d6d"
    "aec20f36c2a0ffe6b9bdc0304cc2a6473f718243544416d0216b0047544b47022c21c30547544b475653010102030065"
    "e3bd800000000e0705a331000383544c534085db3102b1953856fe20ae578edeef26");

// Its hit for "lab alpha": one result with a sha1 urn and a GGEP block (TT, CT), trailer
// "GTKG" with open data 2c 21, a GGEP private area (GTKGV, TLS), the servent ID.
inline const QByteArray Hit_Payload = QByteArray::fromHex(
    "01ce187f0000011000000001000000b80b00006c616220616c70686120736f6e672e6d70330075726e3a736861313a42"
    "4e415a57443243364e4150595552494c4e52583335444245345848444733511cc302545458719613974d6daec20f36c2"
    "a0ffe6b9bdc0304cc2a6473f718243544416d0216b0047544b47022c21c30547544b475653010102030065e3bd800000"
    "000e0705a331000383544c534085db3102b1953856fe20ae578edeef26");

// A leaf's query "zeta omega" as it relayed it to another leaf (TTL 3, hops 1).
inline const QByteArray Relayed_Query_Payload = QByteArray::fromHex(
    "80007a657461206f6d65676100");

// Its pong to a leaf's TTL-1 ping: 14 bytes, then GGEP (VC, GUE, UP, DU, ...).
inline const QByteArray Pong_Payload = QByteArray::fromHex(
    "ce187f0000010200000008000000c30256434547544b47830347554541020255504302ff32024455412683544c5340");

// Its first vendor message after the handshake: the supported-messages list.
inline const QByteArray Supported_Vendor_Payload = QByteArray::fromHex(
    "00000000000000001b0042454152040001004245415207000100424541520b000100424541520c00010047544b470700"
    "010047544b470700020047544b470900010047544b470a00010047544b471500010047544b471600010047544b471700"
    "010047544b47180001004c494d45050001004c494d450b0002004c494d450b0003004c494d450c0001004c494d450c00"
    "02004c494d450c0003004c494d450d0001004c494d45150001004c494d45150002004c494d45160001004c494d451600"
    "02004c494d45170001004c494d45170002004c494d45180001004c494d4518000200");

// Its BYE to a leaf that left its alive pings unanswered: code 406, a reason, then header lines.
inline const QByteArray Bye_Payload = QByteArray::fromHex(
    "96014e6f207265706c7920746f20616c6976652070696e67730d0a5365727665723a2067746b2d676e7574656c6c612f"
    "312e322e332d31342d6761333331612d64697274792028323032342d30332d30333b20546f706c6573733b204c696e75"
    "78207838365f3634290d0a0d0a00");

} // namespace qv::captured
