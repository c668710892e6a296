// Clicks on whois where the chain's steps give up, in the whole window: a top-level
// domain the table lacks, whose server IANA names (asked once for the window's run), a
// WHOIS server that refuses connections, whose registration RDAP shows (the bootstrap
// registry fetched once for the run), and a server that says no match, below whose answer
// the registry's shows. All servers on loopback.
#include <QtTest>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui_support.h"
#include "support/data_files.h"
#include "support/http_server.h"
#include "support/tcp_server.h"
#include "whois/whois_servers.h"

using namespace tessaly;
using namespace std::chrono_literals;
using testing::CannedReply;
using testing::HttpServer;
using testing::TcpScript;
using testing::TcpServer;
using testing::TestCertificates;

namespace {

// Reads the output box's bytes, the form in which the tests compare answers.
Text boxText(MainWindow& window) {
    return window.outputBox().readText();
}

}  // namespace

// Drives MainWindow's whois button against loopback servers, covering an IANA referral, RDAP when
// port 43 is refused, and a no-match answer followed by the registry's record.
class ReferralAndRdapWindowTest : public QObject {
    Q_OBJECT

private slots:
    void serverNamedByIanaAnswersInTheBox();
    void refusedPort43AndWorkingRdapFillTheBox();
    void refusalIsFollowedByTheRegistrysAnswer();
};

// The table's server (127.0.0.2) says no match; IANA names the registry (127.0.0.3), whose
// record the box shows below the refusal, which stays as it came.
void ReferralAndRdapWindowTest::refusalIsFollowedByTheRegistrysAnswer() {
    TcpServer iana({TcpScript::answer({{"refer:        whois.verisign-grs.com\n"}})});
    TcpServer table({TcpScript::answer({{"No match for \"EXAMPLE.COM\".\n"}})}, "127.0.0.2");
    TcpServer registry({TcpScript::answer({{"Domain Name: EXAMPLE.COM\r\n"}})}, "127.0.0.3",
                       table.port());
    WindowSeams seams = testing::offlineSeams();
    seams.endpoints.ianaWhois = {"127.0.0.1", iana.port()};
    seams.endpoints.whoisPort = table.port();
    // Hosts the resolver does not know resolve to empty text, so only the table host and the
    // referred registry are reachable.
    seams.resolver = [](std::string_view host) {
        return host == registrarWhoisHost         ? Text("127.0.0.2")
               : host == "whois.verisign-grs.com" ? Text("127.0.0.3")
                                                  : Text();
    };
    MainWindow window(std::move(seams));
    testing::WorkersEnd workersEnd{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.编辑框1->setText(QStringLiteral("www.example.com"));
    QTest::mouseClick(window.whois按钮, Qt::LeftButton);
    // Answers arrive from workers, so the box is compared only after they end.
    TESSALY_WAIT_FOR_WORKERS(window);
    // The server's LF line end reads back as CR LF. A blank line and a "% WHOIS host" header
    // separate the refusal from the registry's record.
    QCOMPARE(boxText(window), Text("No match for \"EXAMPLE.COM\".\r\n\r\n"
                                   "% WHOIS whois.verisign-grs.com\r\n"
                                   "Domain Name: EXAMPLE.COM\r\n"));
    QCOMPARE(registry.received(0), std::string("domain example.com\r\n"));
    // What the view shows is what the box holds.
    QCOMPARE(window.编辑框2->toPlainText(),
             QStringLiteral("No match for \"EXAMPLE.COM\".\n\n% WHOIS whois.verisign-grs.com\n"
                            "Domain Name: EXAMPLE.COM\n"));
}

void ReferralAndRdapWindowTest::serverNamedByIanaAnswersInTheBox() {
    TcpServer iana({TcpScript::answer({{testing::testData("iana/dev.txt")}})});
    // One scripted answer per connection: the first lookup gets the first, the second lookup the
    // second.
    TcpServer registry({TcpScript::answer({{"Domain Name: example.dev\n"}}),
                        TcpScript::answer({{"Domain Name: other.dev\n"}})});
    WindowSeams seams = testing::offlineSeams();
    seams.endpoints.ianaWhois = {"127.0.0.1", iana.port()};
    seams.endpoints.whoisPort = registry.port();
    // The registry can only be reached through the name the IANA answer gives, since no other host
    // resolves.
    seams.resolver = [](std::string_view host) {
        return host == "whois.nic.google" ? Text("127.0.0.1") : Text();
    };
    MainWindow window(std::move(seams));
    testing::WorkersEnd workersEnd{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.编辑框1->setText(QStringLiteral("www.example.dev"));
    QTest::mouseClick(window.whois按钮, Qt::LeftButton);
    QTRY_COMPARE(boxText(window), Text("Domain Name: example.dev\r\n"));
    // IANA is asked for the top-level domain alone, ended by CR LF.
    QCOMPARE(iana.received(0), std::string("dev\r\n"));
    // The first lookup's workers must end before the second click, so the two answers do not
    // overlap.
    TESSALY_WAIT_FOR_WORKERS(window);

    window.编辑框1->setText(QStringLiteral("other.dev"));
    QTest::mouseClick(window.whois按钮, Qt::LeftButton);
    QTRY_COMPARE(boxText(window), Text("Domain Name: other.dev\r\n"));
    QCOMPARE(registry.received(1), std::string("other.dev\n\r"));
    QCOMPARE(iana.connections(), std::size_t{1});  // remembered for the window's run
    TESSALY_WAIT_FOR_WORKERS(window);
}

void ReferralAndRdapWindowTest::refusedPort43AndWorkingRdapFillTheBox() {
    const auto refusing = TcpServer::refusing();
    // Both HTTPS servers use the test certificates, and caFile below lets the window verify them.
    HttpServer bootstrap(TestCertificates::trusted().server());
    HttpServer registry(TestCertificates::trusted().server());
    // The bootstrap maps "com" to the registry's /com/v1/ base, which prefixes the RDAP query URL
    // checked below.
    bootstrap.setScript({CannedReply::ok(R"({"version": "1.0", "services": [[["com"], [")" +
                                         registry.origin() + R"(/com/v1/"]]]})")});
    // The first RDAP query gets a domain record, and the second gets a 404 error body.
    registry.setScript({
        CannedReply::ok(R"({"objectClassName": "domain", "ldhName": "EXAMPLE.COM",
                            "status": ["client transfer prohibited"],
                            "secureDNS": {"delegationSigned": false}})"),
        CannedReply::ok(R"({"errorCode": 404, "title": "Not Found"})", 404),
    });
    WindowSeams seams = testing::offlineSeams();
    seams.endpoints.whoisPort = refusing->port();
    seams.endpoints.rdapBootstrap.origin = bootstrap.origin();
    seams.bounds.request.caFile = TestCertificates::trusted().caFile();
    seams.resolver = [](std::string_view host) {
        return host == registrarWhoisHost ? Text("127.0.0.1") : Text();
    };
    MainWindow window(std::move(seams));
    testing::WorkersEnd workersEnd{window};
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The earlier text is replaced by the answer, not kept above it.
    window.outputBox().setText("earlier answer\r\n");
    window.编辑框1->setText(QStringLiteral("http://www.example.com"));
    QTest::mouseClick(window.whois按钮, Qt::LeftButton);
    TESSALY_WAIT_FOR_WORKERS(window);
    const Text source = "% RDAP " + registry.origin() + "/com/v1/domain/example.com";
    // The JSON is rendered as WHOIS-style lines under a "% RDAP url" header: the status array
    // becomes "Domain Status:", and delegationSigned false becomes "DNSSEC: unsigned".
    QCOMPARE(boxText(window), source +
                                  "\r\nDomain Name: EXAMPLE.COM\r\n"
                                  "Domain Status: client transfer prohibited\r\n"
                                  "DNSSEC: unsigned\r\n");
    QCOMPARE(window.编辑框2->toPlainText(),
             QString::fromStdString(source) +
                 QStringLiteral("\nDomain Name: EXAMPLE.COM\nDomain Status: client transfer "
                                "prohibited\nDNSSEC: unsigned\n"));
    QCOMPARE(registry.requests().at(0).header("Accept"), std::string("application/rdap+json"));

    window.编辑框1->setText(QStringLiteral("nothing-here.com"));
    QTest::mouseClick(window.whois按钮, Qt::LeftButton);
    TESSALY_WAIT_FOR_WORKERS(window);
    // The 404 reply shows as a no-match line with the domain upper-cased, still under the RDAP
    // header.
    QCOMPARE(boxText(window), "% RDAP " + registry.origin() +
                                  "/com/v1/domain/nothing-here.com\r\n"
                                  "No match for \"NOTHING-HERE.COM\".\r\n");
    QCOMPARE(bootstrap.requestCount(), std::size_t{1});  // kept for the window's run
}

QTEST_MAIN(ReferralAndRdapWindowTest)
#include "referral_and_rdap_window_test.moc"
