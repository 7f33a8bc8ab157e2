// The simulated capture, storage and support services, the simulator run as its own process:
// photos of the configured size, uploads stored byte for byte or refused, support reports, no
// request from a web page served, and a restart that keeps the state folder and serves a
// folder of photos.
#include "support/simulator_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QtTest>

// Checks the capture, storage and support services through their answers and through the files
// they leave in the test's folder. The slots run in the order they are declared and build on each
// other: the capture test keeps a photo in m_photo, which the upload and restart tests need. The
// support report test counts the lines of the report file, so it has to come before the caller
// test, which adds another report. The restart test stands last, as it replaces the process, its
// start-up data and its control secret.
class TestSimServices : public QObject, private SimulatorFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void captureAnswersAJpegOfTheConfiguredSize();
    void uploadStoresTheExactBytes();
    void uploadRefusals_data();
    void uploadRefusals();
    void supportReportIsStored();
    void onlyLocalCallersAreServed_data();
    void onlyLocalCallersAreServed();
    void restartKeepsAccountAndCertificatesAndServesAFolder();
};

void TestSimServices::initTestCase()
{
    // Skipping here skips the test functions of the class as well.
    if (qEnvironmentVariableIsEmpty("KORVANE_SIM_BINARY"))
        QSKIP("KORVANE_SIM_BINARY is not set: the simulator was not built");
    startSimulatorAndReadAccount();
}

void TestSimServices::cleanupTestCase()
{
    // Called after a skip too, so having no process to stop must be fine.
    stopSimulatorIfRunning();
}

void TestSimServices::captureAnswersAJpegOfTheConfiguredSize()
{
    QList<QByteArray> photos;
    // Two shots, so that they can be compared with each other; the first goes on to later tests.
    for (int shot = 0; shot < 2; ++shot) {
        const Answer answer = send("POST", url("capture", "/CaptureImage"), {});
        QCOMPARE(answer.status, 200);
        const boost::json::object body = answer.json();
        QCOMPARE(body.at("success").as_bool(), true);
        // Despite its name, "path" holds the JPEG itself in Base64. By default Qt skips invalid
        // characters when decoding; with this option the result is false instead, and the check
        // below fails.
        const auto jpeg = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(std::string(body.at("path").as_string())),
            QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(jpeg);
        // If the data is no JPEG the image is null and its size is 0 x 0, so the size check covers
        // decoding too.
        const QImage image = QImage::fromData(*jpeg, "JPEG");
        QCOMPARE(image.size(), QSize(1224, 816));
        photos.append(*jpeg);
    }
    QVERIFY(photos[0] != photos[1]); // another shot number, another view
    m_photo = photos[0];
}

void TestSimServices::uploadStoresTheExactBytes()
{
    // Empty if the capture test failed, or if this function was picked on the command line and run
    // alone.
    QVERIFY(!m_photo.isEmpty());
    // A space and an "&" in the storage number: an "&" separates query items, so the number
    // reaches the folder name whole only if it is encoded and decoded correctly.
    const Answer answer = upload(
        "LG 7&8", "multipart/form-data; boundary=b0undary",
        multipartBody("b0undary",
                      {"Content-Disposition: form-data; name=\"image\"; filename=\"P1.jpg\"\r\n"
                       "Content-Type: application/octet-stream"},
                      m_photo),
        m_apiKey);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().at("success").as_bool(), true);
    QFile stored(m_dir.filePath("out/LG 7&8/P1.jpg"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), m_photo);
}

void TestSimServices::uploadRefusals_data()
{
    QTest::addColumn<QString>("lager");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("apiKey");
    QTest::addColumn<int>("status");

    const QByteArray type = "multipart/form-data; boundary=XyZ";
    // Builds a body that is correct except, perhaps, for the file name, so a refusal can be put
    // down to that name.
    const auto image = [](const QByteArray& fileName) {
        return multipartBody(
            "XyZ",
            {"Content-Disposition: form-data; name=\"image\"; filename=\"" + fileName + "\""},
            "jpeg");
    };
    const QByteArray good = image("P1.jpg");
    // uploadRefusals() swaps this text for the simulator's key. An empty or wrong key in a row is
    // sent as it is.
    const QByteArray key = "use-the-real-one";

    QTest::newRow("no API key") << "LG-1" << type << good << QByteArray() << 403;
    QTest::newRow("wrong API key") << "LG-1" << type << good << QByteArray("wrong") << 403;
    // An empty number or "." would mean the output folder itself, and ".." its parent. The
    // backslash and the colon are refused too, although they are ordinary characters in Unix file
    // names.
    for (const char* lager : {"", "..", ".", "../escape", "a/b", "/abs", "a\\b", "C:x", "nul\x01"})
        QTest::addRow("storage number \"%s\"", lager) << lager << type << good << key << 400;
    // In a quoted-string a backslash is escaped by another: the last name means ..\P1.jpg.
    for (const char* name : {"", "..", "../P1.jpg", "sub/P1.jpg", "/tmp/P1.jpg", "..\\\\P1.jpg"})
        QTest::addRow("file name \"%s\"", name) << "LG-1" << type << image(name) << key << 400;
    // A body of another type is 415; a multipart body that cannot be used is 400, as in the rows
    // below.
    QTest::newRow("not multipart")
        << "LG-1" << QByteArray("application/json") << good << key << 415;
    QTest::newRow("no boundary") << "LG-1" << QByteArray("multipart/form-data") << good << key
                                 << 400;
    // The body is still divided by "XyZ", so the announced boundary is not found in it.
    QTest::newRow("other boundary")
        << "LG-1" << QByteArray("multipart/form-data; boundary=AbC") << good << key << 400;
    // Nine bytes are "--XyZ--" and one line break: 2 + 3 + 2 + 2. Without them the part is never
    // closed, as in an upload that was cut off.
    QTest::newRow("no closing boundary")
        << "LG-1" << type << good.left(good.size() - 9) << key << 400;
    // Multipart lines must end in CR LF; the same body with LF alone is refused.
    QTest::newRow("bare LF lines")
        << "LG-1" << type << QByteArray(good).replace("\r\n", "\n") << key << 400;
    // Each part would be fine by itself, but an upload carries exactly one file.
    QTest::newRow("two parts")
        << "LG-1" << type
        << multipartBody("XyZ",
                         {"Content-Disposition: form-data; name=\"image\"; filename=\"P1.jpg\"",
                          "Content-Disposition: form-data; name=\"image\"; filename=\"P2.jpg\""},
                         "jpeg")
        << key << 400;
    QTest::newRow("other field name")
        << "LG-1" << type
        << multipartBody("XyZ",
                         {"Content-Disposition: form-data; name=\"file\"; filename=\"P1.jpg\""},
                         "jpeg")
        << key << 400;
    QTest::newRow("no file name") << "LG-1" << type
                                  << multipartBody(
                                         "XyZ", {"Content-Disposition: form-data; name=\"image\""},
                                         "jpeg")
                                  << key << 400;
    QTest::newRow("no disposition")
        << "LG-1" << type << multipartBody("XyZ", {"Content-Type: image/jpeg"}, "jpeg") << key
        << 400;
}

void TestSimServices::uploadRefusals()
{
    QFETCH(QString, lager);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, apiKey);
    QFETCH(int, status);
    if (apiKey == "use-the-real-one")
        apiKey = m_apiKey;
    // The folder that holds "out" and "state", listed to catch a file written one level too high.
    const QStringList before =
        QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const Answer answer = upload(lager, contentType, body, apiKey);
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.json().at("success").as_bool(), false);
    // Nothing lands beside the output folder, and no folder for a refused upload inside it.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // This holds in each row only because no test before this one stores under "LG-1". A new test
    // that does so has to use another number or come later.
    QVERIFY(!QFile::exists(m_dir.filePath("out/LG-1")));
}

void TestSimServices::supportReportIsStored()
{
    // In a raw string "\n" stays a backslash and an "n", which is the JSON escape for a line
    // break; the stored text is compared with a true one below.
    const Answer answer =
        send("POST", url("support", "/camera_web_support"), {},
             R"({"subject": "Kamera", "text": "Bild bleibt schwarz\nseit heute"})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json().at("success").as_bool(), true);
    QCOMPARE(QString::fromStdString(std::string(answer.json().at("message").as_string())),
             QStringLiteral("Vielen Dank, Ihre Anfrage wurde übermittelt."));
    // "text" is missing. The refused report must not reach the file either, which the line count
    // below confirms.
    QCOMPARE(send("POST", url("support", "/camera_web_support"), {}, R"({"subject": "x"})").status,
             400);

    QFile reports(m_dir.filePath("state/support-reports.jsonl"));
    QVERIFY(reports.open(QIODevice::ReadOnly));
    // Splitting "line\n" gives two elements, the line and an empty rest. The line break inside the
    // text must therefore be escaped in the file, or there would be more.
    const QList<QByteArray> lines = reports.readAll().split('\n');
    QCOMPARE(lines.size(), 2); // one line and the final newline
    const boost::json::object report = boost::json::parse(lines[0].toStdString()).as_object();
    QCOMPARE(report.at("subject").as_string(), "Kamera");
    QCOMPARE(report.at("text").as_string(), "Bild bleibt schwarz\nseit heute");
}

void TestSimServices::onlyLocalCallersAreServed_data()
{
    // "OWN" stands for the service's port.
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("status");

    // The heads are left open: onlyLocalCallersAreServed() adds Content-Length, Connection and the
    // empty line that ends them.
    const QByteArray report = "POST /camera_web_support HTTP/1.1\r\n";
    const QByteArray photo = "POST /CaptureImage HTTP/1.1\r\n";
    QTest::newRow("support, the application's")
        << QByteArray("support") << report + "Host: 127.0.0.1:OWN\r\n"
        << 200;
    // What any web page can send without asking first: it would append to the reports.
    QTest::newRow("support, page's form post")
        << QByteArray("support")
        << report + "Host: 127.0.0.1:OWN\r\nOrigin: http://evil.example\r\n"
                    "Content-Type: text/plain\r\n"
        << 403;
    QTest::newRow("support, rebound name")
        << QByteArray("support") << report + "Host: evil.example:OWN\r\n"
        << 403;
    // HTTP/1.1 requires a Host header, and leaving it out is no way round the check.
    QTest::newRow("support, no Host") << QByteArray("support") << report << 403;
    QTest::newRow("capture, localhost")
        << QByteArray("capture") << photo + "Host: localhost:OWN\r\n"
        << 200;
    // The Host is right here. Browsers add Sec-Fetch-Site themselves, and "cross-site" alone is
    // enough for a refusal.
    QTest::newRow("capture, cross-site fetch")
        << QByteArray("capture") << photo + "Host: 127.0.0.1:OWN\r\nSec-Fetch-Site: cross-site\r\n"
        << 403;
    QTest::newRow("capture, rebound name")
        << QByteArray("capture") << photo + "Host: evil.example:OWN\r\n"
        << 403;
    // The path does not exist, yet the answer is 403: the caller is checked before the path. The
    // next row sends the same path with a proper Host and gets 404.
    QTest::newRow("backend, rebound name")
        << QByteArray("backend")
        << QByteArray("GET /nothing HTTP/1.1\r\nHost: evil.example:OWN\r\n") << 403;
    QTest::newRow("backend, the application's")
        << QByteArray("backend") << QByteArray("GET /nothing HTTP/1.1\r\nHost: localhost:OWN\r\n")
        << 404;
}

void TestSimServices::onlyLocalCallersAreServed()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, head);
    QFETCH(int, status);
    // Reads the two counters that a served request can move: stored reports and photos taken.
    const auto counts = [this] {
        const boost::json::object state = control("GET", "/control/state").json();
        return std::pair(state.at("supportReports").as_int64(),
                         state.at("capture").at("shots").as_int64());
    };
    const auto before = counts();
    const QByteArray body = service == "support" ? R"({"subject": "s", "text": "t"})" : "";
    // replace() changes the fetched head in place, filling in the port of the service under test.
    // Heads without "OWN" stay as they are.
    const QByteArray request =
        head.replace("OWN", QByteArray::number(m_ready.at(service.constData()).as_int64())) +
        "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
        body;
    const Answer answer = raw(service.constData(), request);
    QCOMPARE(answer.status, status);
    // The 404 counts as served too, but the backend moves neither counter.
    const bool served = status != 403;
    const auto after = counts();
    // The bool adds 1 or 0: a served support request adds one report and no photo, a served
    // capture the reverse, and a refused request changes nothing.
    QCOMPARE(after.first, before.first + (served && service == "support"));
    QCOMPARE(after.second, before.second + (served && service == "capture"));
}

void TestSimServices::restartKeepsAccountAndCertificatesAndServesAFolder()
{
    // Read before the restart and again after it, from the same path, to show that the CA was kept
    // and not generated anew.
    QFile ca(QString::fromStdString(std::string(m_ready.at("ca").as_string())));
    QVERIFY(ca.open(QIODevice::ReadOnly));
    const QByteArray caBefore = ca.readAll();
    ca.close();
    // Real photos, sent unchanged in natural name order: IMG_2 before IMG_10.
    QVERIFY(!m_photo.isEmpty());
    QVERIFY(QDir(m_dir.path()).mkdir("photos"));
    // The appended bytes make the second file differ from the first while both remain readable as
    // JPEG, and they would be lost if the simulator encoded the photo again. The two spellings of
    // the extension must both be found.
    const QList<QPair<QString, QByteArray>> files{{"photos/IMG_2.JPG", m_photo},
                                                  {"photos/IMG_10.jpg", m_photo + "trailer"}};
    for (const auto& [name, bytes] : files) {
        // Closed at the end of each pass, so the bytes are written out before the simulator reads
        // the folder.
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    const QByteArray secretBefore = m_controlSecret;
    QVERIFY(stopSimulator()); // SIGTERM: a clean exit with status 0
    QVERIFY(startSimulator({"--image-folder", m_dir.filePath("photos")}));
    // startSimulator() has read the new secret, which later control requests need.
    QVERIFY(m_controlSecret != secretBefore); // new at every start
    QVERIFY(ca.open(QIODevice::ReadOnly));
    QCOMPARE(ca.readAll(), caBefore);
    QVERIFY(!signIn().isEmpty()); // same password, same trusted CA

    // Three shots from two photos: the indexes are 0, 1 and 0 again, so after the last photo the
    // folder starts over.
    for (int shot = 0; shot < 3; ++shot) {
        const Answer answer = send("POST", url("capture", "/CaptureImage"), {});
        QCOMPARE(answer.status, 200);
        QCOMPARE(QByteArray::fromBase64(
                     QByteArray::fromStdString(std::string(answer.json().at("path").as_string()))),
                 files[shot % 2].second);
    }

    // Without its account file the demo user keeps the name it was created with.
    QVERIFY(stopSimulator());
    // Taken from the start-up data of the second run, before the third start replaces it.
    const QString accountFile =
        QString::fromStdString(std::string(m_ready.at("accountFile").as_string()));
    // Only the account file goes; the rest of the state folder stays, and the user's name must
    // come from there.
    QVERIFY(QFile::remove(accountFile));
    // The new name must be ignored, since a demo user already exists in the state folder.
    QVERIFY(startSimulator({"--demo-user", "other_op"}));
    QCOMPARE(std::string(m_ready.at("demoUser").as_string()), std::string("demo_opr"));
    // The file was deleted above, so finding the name in it shows that the simulator wrote it
    // again.
    QSettings account(accountFile, QSettings::IniFormat);
    QCOMPARE(account.value("demo/user").toString(), QStringLiteral("demo_opr"));
}

QTEST_MAIN(TestSimServices)
#include "tst_sim_services.moc"
