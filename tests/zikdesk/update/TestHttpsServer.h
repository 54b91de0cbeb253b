/*
 * Answers HTTPS requests from a thread of its own while the test runs the client. The constructor
 * makes the certificates, binds a free port and starts the thread; the thread then accepts a
 * connection, reads one request, logs it, picks the scripted answer, sends it and closes. The
 * answers, the log and the stop flag are shared between both threads under one mutex. An answer is
 * looked up once its request has been read, so a test scripts it before starting the client. The
 * destructor stops and joins the thread before it frees what the thread uses.
 */
#pragma once

// An HTTPS server on 127.0.0.1 for the update tests: a certificate authority and a server certificate made on the
// spot (written as a PEM file the client is told to trust), scripted answers per request target, and a log of what
// arrived. One connection at a time is enough for the client under test.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zik::test
{

class TestHttpsServer
{
public:
    struct Answer
    {
        std::string raw;    // the whole answer, status line included
        bool stall = false; // accept the request and then say nothing until the server stops
    };
    // The headers are the raw lines after the request line, in the client's own spelling and
    // without the closing blank line.
    struct Logged
    {
        std::string method, target, headers, body;
    };

    // The length is counted from the body: "not here" gives Content-Length: 8. Each line in
    // extraHeaders must end in its own CRLF, because the blank line before the body follows
    // directly.
    static Answer Reply(int status, const std::string &body, const std::string &extraHeaders = "")
    {
        return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size())
                    + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
                false};
    }
    // Sizes are written in hexadecimal, so a chunk of 26 bytes starts with "1a". An empty string
    // in the list would be written as size 0, which ends the body at that point.
    static Answer Chunked(const std::vector<std::string> &chunks)
    {
        std::string raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        char size[32];
        for (const std::string &chunk : chunks)
        {
            std::snprintf(size, sizeof(size), "%zx\r\n", chunk.size());
            raw += size + chunk + "\r\n";
        }
        return {raw + "0\r\n\r\n", false};
    }

    explicit TestHttpsServer(const std::filesystem::path &folder)
    {
        // This holds for the whole process and stays in force after the server is gone.
        std::signal(SIGPIPE, SIG_IGN); // a client that hangs up mid-answer must not end the test
        MakeCertificates(folder / "test-ca.pem");
        m_Listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // The port stays zero, so the system picks a free one and getsockname reads it back below.
        // Servers in parallel test runs thus do not collide.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        ::listen(m_Listen, 8);
        socklen_t len = sizeof(addr);
        ::getsockname(m_Listen, reinterpret_cast<sockaddr *>(&addr), &len);
        m_Port = ntohs(addr.sin_port);
        // Started last, since Run uses the socket and the TLS context. The mutex and the maps are
        // declared after m_Thread but exist by now, as all members are built before the
        // constructor's body.
        m_Thread = std::thread([this] { Run(); });
    }

    ~TestHttpsServer()
    {
        {
            // The lock is released before the join: the thread takes the same mutex in Stopping,
            // so holding it here would block both for ever.
            std::lock_guard lock(m_Mutex);
            m_Stop = true;
        }
        // Wakes a stalled answer, which otherwise waits without a time limit and would keep the
        // join from returning.
        m_Wake.notify_all();
        m_Thread.join();
        ::close(m_Listen);
        SSL_CTX_free(m_Ctx);
    }

    std::uint16_t Port() const { return m_Port; }
    std::string Base() const { return "https://127.0.0.1:" + std::to_string(m_Port); }
    const std::string &CAFile() const { return m_CAFile; }

    // Answers for a request target ("/check/..."); the last one set for a target repeats.
    void Script(const std::string &target, Answer answer)
    {
        std::lock_guard lock(m_Mutex);
        m_Answers[target] = std::move(answer);
    }
    // For any target without its own answer.
    void ScriptDefault(Answer answer)
    {
        std::lock_guard lock(m_Mutex);
        m_Default = std::move(answer);
    }
    // Returns a copy, because the server thread may add entries while the test reads.
    std::vector<Logged> Log()
    {
        std::lock_guard lock(m_Mutex);
        return m_Log;
    }

private:
    static EVP_PKEY *NewKey() { return EVP_EC_gen("P-256"); }

    // Without an issuer the certificate names itself as issuer and is signed with its own key,
    // which makes the authority; with one it is signed by issuerKey. The caller owns the result.
    static X509 *NewCert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuerKey, bool ca, long serial)
    {
        X509 *cert = X509_new();
        // The field counts from zero, so 2 means version 3, the one that allows extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME *name = X509_get_subject_name(cert);
        // The name has to be filled in before the issuer is set, because a self-signed certificate
        // copies its issuer from it.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        auto add = [&](int nid, const char *value) {
            X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            // X509_add_ext stores a copy, so the local extension is freed each time.
            X509_EXTENSION_free(ext);
        };
        if (ca)
        {
            add(NID_basic_constraints, "critical,CA:TRUE");
            add(NID_key_usage, "critical,keyCertSign,cRLSign");
        } else
        {
            add(NID_basic_constraints, "CA:FALSE");
            // The client connects by address, and an address is matched against the IP entry here.
            add(NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
            add(NID_ext_key_usage, "serverAuth");
        }
        // The signature covers everything set above, so it comes last.
        X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
        return cert;
    }

    void MakeCertificates(const std::filesystem::path &caFile)
    {
        EVP_PKEY *caKey = NewKey();
        X509 *ca = NewCert(caKey, "Quaviro Test CA", nullptr, nullptr, true, 1);
        EVP_PKEY *serverKey = NewKey();
        X509 *server = NewCert(serverKey, "127.0.0.1", ca, caKey, false, 2);
        m_CAFile = caFile.string();
        if (FILE *f = std::fopen(m_CAFile.c_str(), "wb"))
        {
            PEM_write_X509(f, ca);
            std::fclose(f);
        }
        m_Ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_Ctx, server);
        SSL_CTX_use_PrivateKey(m_Ctx, serverKey);
        // The context holds its own references to the server certificate and key, so all local
        // ones can be released. Only the authority's certificate was written to the file, not its
        // key.
        X509_free(ca);
        X509_free(server);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(serverKey);
    }

    bool Stopping()
    {
        std::lock_guard lock(m_Mutex);
        return m_Stop;
    }

    void Run()
    {
        while (!Stopping())
        {
            pollfd p{m_Listen, POLLIN, 0};
            // The short timeout brings the loop back to the stop flag about every 50 ms; a plain
            // accept would block until the next client came.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(m_Listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            // A client that connects and sends nothing makes a read fail after two seconds, in the
            // handshake as well, so it cannot hold up the single loop.
            timeval tv{2, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
            SSL *ssl = SSL_new(m_Ctx);
            SSL_set_fd(ssl, fd);
            // A client that rejects the certificate never gets to Serve, so the log holds only
            // requests from completed handshakes.
            if (SSL_accept(ssl) == 1)
                Serve(ssl);
            SSL_shutdown(ssl);
            SSL_free(ssl);
            ::close(fd);
        }
    }

    void Serve(SSL *ssl)
    {
        std::string in;
        char buf[4096];
        std::size_t headerEnd;
        // One read may bring part of the headers or some of the body as well; what lies beyond the
        // blank line is kept and used below.
        while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos)
        {
            const int n = SSL_read(ssl, buf, sizeof(buf));
            if (n <= 0)
                return;
            in.append(buf, static_cast<std::size_t>(n));
        }
        Logged entry;
        const std::string head = in.substr(0, headerEnd);
        // For "GET /check/1 HTTP/1.1" the spaces are at 3 and 12, so the target is the 8
        // characters from position 4.
        const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
        entry.method = head.substr(0, sp1);
        entry.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
        entry.headers = head.substr(head.find("\r\n") + 2);
        std::size_t length = 0;
        // Header names ignore case, so the search uses a lower-case copy and the log keeps the
        // original.
        std::string lower = entry.headers;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const std::size_t cl = lower.find("content-length:"); cl != std::string::npos)
            length = std::stoul(lower.substr(cl + 15));
        entry.body = in.substr(headerEnd + 4);
        // If the client stops early, the part of the body that arrived is still logged.
        while (entry.body.size() < length)
        {
            const int n = SSL_read(ssl, buf, sizeof(buf));
            if (n <= 0)
                break;
            entry.body.append(buf, static_cast<std::size_t>(n));
        }
        Answer answer;
        {
            // Logged before the answer is sent, so a test whose client has its answer will find
            // the request in the log. The answer is copied so that no lock is held while writing.
            std::lock_guard lock(m_Mutex);
            m_Log.push_back(entry);
            const auto it = m_Answers.find(entry.target);
            answer = it != m_Answers.end() ? it->second : m_Default;
        }
        if (answer.stall)
        {
            // No other connection is served during a stall; it lasts until the destructor sets the
            // flag.
            std::unique_lock lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stop; });
            return;
        }
        std::size_t sent = 0;
        while (sent < answer.raw.size())
        {
            // An answer of 40000 bytes goes out as at most 16384, 16384 and 7232 bytes.
            const int n = SSL_write(ssl, answer.raw.data() + sent, static_cast<int>(std::min<std::size_t>(
                                                                       answer.raw.size() - sent, 16384)));
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
    }

    SSL_CTX *m_Ctx = nullptr;
    int m_Listen = -1;
    std::uint16_t m_Port = 0;
    std::string m_CAFile;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stop = false;
    std::map<std::string, Answer> m_Answers;
    Answer m_Default = Reply(404, "not here");
    std::vector<Logged> m_Log;
};

} // namespace zik::test
