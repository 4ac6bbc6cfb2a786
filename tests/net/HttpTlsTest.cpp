// HTTPS keeps its certificate checks: a loopback TLS server whose certificate nobody vouches for
// (made by the test itself) is refused before any request reaches it.
#include "NetTestSupport.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "support/ConsoleCapture.h"

namespace {

// Runs a small TLS server on the loopback address with a key and certificate made on the spot. The
// constructor prepares the certificate, the TLS context and the listening socket, then starts a
// thread that takes one connection at a time. That thread counts completed handshakes and,
// separately, connections on which data was read, so a test can tell whether a client sent
// anything. The destructor stops the thread before it releases what the thread uses.
class SelfSignedTlsServer {
public:
    SelfSignedTlsServer()
    {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        // The field counts from zero, so 2 means an X.509 version 3 certificate.
        X509_set_version(m_cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), 1);
        // Valid from now for 3600 seconds, so the dates give no reason to refuse it.
        X509_gmtime_adj(X509_getm_notBefore(m_cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 3600);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* name = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, and the certificate is signed with its own key
        // below, so no certificate authority stands behind it.
        X509_set_issuer_name(m_cert, name);
        X509_sign(m_cert, m_key, EVP_sha256());
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, m_cert);
        SSL_CTX_use_PrivateKey(m_ctx, m_key);

        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at zero, so the system picks a free one; getsockname then reads back
        // which.
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 4);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because Serve uses the context and the listening socket straight away.
        m_thread = std::thread([this] { Serve(); });
    }
    ~SelfSignedTlsServer()
    {
        m_stop = true;
        // Must come before the clean-up below: until the thread has ended it may still be using
        // the socket and the context.
        m_thread.join();
        close(m_listen);
        SSL_CTX_free(m_ctx);
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
    }
    // The object owns raw handles, and its thread holds a pointer to it, so a copy would release
    // everything twice.
    SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
    SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;

    int Port() const { return m_port; }
    int Handshakes() const { return m_handshakes; }
    int Requests() const { return m_requests; }

private:
    void Serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // Waits at most 20 ms at a time; blocking in accept would keep the thread from ever
            // noticing m_stop.
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A client that connects and then stays silent holds up the thread for about two
            // seconds per read, not forever.
            timeval limit{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            // A client that rejects the certificate breaks off here, and then nothing is read from
            // the connection.
            if (SSL_accept(ssl) == 1) {
                ++m_handshakes;
                char buffer[256];
                // A single decrypted byte is enough to count, so a count of zero means that no
                // part of a request was read.
                if (SSL_read(ssl, buffer, sizeof buffer) > 0) ++m_requests;
            }
            SSL_free(ssl);
            // OpenSSL keeps errors in a queue for each thread; left there, those of a failed
            // handshake could be taken for errors of the next connection.
            ERR_clear_error();
            close(fd);
        }
    }

    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    int m_port = 0;
    // Atomic, like the two counters, because the test and the server thread use them at the same
    // time.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_handshakes{0};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

TEST_F(NetTest, HttpsRefusesAServerWhoseCertificateIsNotTrusted)
{
    SelfSignedTlsServer server;
    DebugConsoleCapture log;
    const double id = Call("http_get", {Text("https://127.0.0.1:" + std::to_string(server.Port()) + "/secret")});
    const SeenEvent e = WaitFor(id);
    ASSERT_EQ(e.number, kAsyncEventHttp);
    EXPECT_EQ(e["status"], "-1");
    EXPECT_EQ(e["result"], "");
    EXPECT_NE(log.Text().find("HttpError:InternetConnect: "), std::string::npos) << log.Text();
    // A refused connection logs the same prefix, so this word is what shows that the certificate
    // was the reason.
    EXPECT_NE(log.Text().find("certificate"), std::string::npos) << log.Text();
    // The check that matters most: the client gave up before sending its path or headers.
    EXPECT_EQ(server.Requests(), 0);
}

}  // namespace
