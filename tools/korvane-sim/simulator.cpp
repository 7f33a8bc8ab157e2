/*
 * Brings up the simulator in one pass and reports on it afterwards. The start sequence first fills
 * the state folder with the demo account, certificates and control secret, then builds the
 * services around shared state (users, sessions, product queues, faults), attaches their routes to
 * HTTP servers and opens the ports. Each step uses what earlier ones produced, and the first
 * failure ends the sequence with its reason. The ready line and the state description read what
 * that sequence left in the members, so both belong after a successful start.
 */
#include "simulator.h"

#include "backend_service.h"
#include "capture_service.h"
#include "control_service.h"
#include "demo_account.h"
#include "photo_folder.h"
#include "photo_generator.h"
#include "sim_http_server.h"
#include "sim_log.h"
#include "storage_service.h"
#include "support_service.h"
#include "tls_material.h"

#include <QDir>
#include <QFile>

namespace {

// Fixed, so prepareAccounts can find the demo user in the user list again even when the account
// file, which holds the name, is gone.
constexpr qint64 demoUserId = 1001;

bool makePrivateDir(const QString& path)
{
    if (QDir(path).exists())
        return true;
    // The state folder holds the demo password and the private keys: owner only.
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Both paths are built from m_options, not from the parameter, which has been moved from by then.
// This relies on m_options being declared before m_users and m_tls in the class, because members
// are initialised in declaration order.
Simulator::Simulator(SimOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)),
      m_users(QDir(m_options.stateDir).filePath("users.json"), m_options.passwordIterations),
      m_tls(std::make_unique<TlsMaterial>(QDir(m_options.stateDir).filePath("tls")))
{
}

// The check is needed because start() can return early, before m_capture is made.
Simulator::~Simulator()
{
    // A shot still being made would otherwise finish after its server, the context of the
    // continuation that answers it, is gone.
    if (m_capture)
        m_capture->stop();
}

// Returns nothing on success and otherwise the reason of the first step that failed. Nothing is
// rolled back on failure: files already written stay for the next start, and servers already
// listening do so until this object is destroyed.
std::optional<QString> Simulator::start()
{
    if (!makePrivateDir(m_options.stateDir))
        return QStringLiteral("cannot create the state folder %1").arg(m_options.stateDir);
    if (!QDir().mkpath(m_options.outputDir))
        return QStringLiteral("cannot create the output folder %1").arg(m_options.outputDir);
    // Has to run before the services are built: it sets m_apiKey, which is handed to
    // StorageService below, and m_demoUser, which seedProducts needs.
    if (auto error = prepareAccounts())
        return error;
    // Loads the certificate and key that listen() hands to the TLS servers, so it must come before
    // the first listener.
    if (auto error = m_tls->ensure())
        return error;
    if (auto error = m_controlSecret.createIn(controlSecretPath()))
        return error;

    // Without an image folder the photos are generated at the configured megapixels; with one, its
    // JPEG files are sent instead and the megapixels setting has no effect.
    if (m_options.imageFolder.isEmpty()) {
        m_capture = std::make_unique<CaptureService>(
            PhotoGenerator::sizeForMegapixels(m_options.megapixels));
    } else {
        auto folder = std::make_unique<PhotoFolder>(m_options.imageFolder);
        if (auto error = folder->scan())
            return error;
        // Logged before the move below, after which folder is null.
        qCInfo(lcSim).noquote() << "capture: sending the" << folder->size() << "JPEG files of"
                                << m_options.imageFolder << "in turn";
        m_capture = std::make_unique<CaptureService>(std::move(folder));
    }
    m_backend = std::make_unique<BackendService>(m_users, m_sessions, m_products,
                                                 m_options.signInBackoffMs);
    m_storage = std::make_unique<StorageService>(m_options.outputDir, m_apiKey);
    m_support = std::make_unique<SupportService>(
        QDir(m_options.stateDir).filePath("support-reports.jsonl"));
    // The callback runs describeState() when it is called, not now, so the control endpoint
    // reports current figures. It captures this, which works because the Simulator owns the
    // control service.
    m_control =
        std::make_unique<ControlService>(m_users, m_products, m_sessions, m_faults, m_controlSecret,
                                         [this] { return describeState(); });

    m_backendServer = std::make_unique<SimHttpServer>("backend", &m_faults);
    m_captureServer = std::make_unique<SimHttpServer>("capture", &m_faults);
    m_storageServer = std::make_unique<SimHttpServer>("storage", &m_faults);
    m_supportServer = std::make_unique<SimHttpServer>("support", &m_faults);
    // The control server gets no fault injector, so faults set for the other servers do not touch
    // the endpoint that manages them.
    m_controlServer = std::make_unique<SimHttpServer>("control", nullptr);
    m_backend->addRoutes(*m_backendServer);
    m_capture->addRoutes(*m_captureServer);
    m_storage->addRoutes(*m_storageServer);
    m_support->addRoutes(*m_supportServer);
    m_control->addRoutes(*m_controlServer);

    // Server, wanted port, whether it speaks TLS, and the member that receives the port really
    // opened. Backend and storage use HTTPS, the rest plain HTTP.
    const std::tuple<SimHttpServer*, quint16, bool, quint16*> listeners[] = {
        {m_backendServer.get(), m_options.backendPort, true, &m_backendPort},
        {m_captureServer.get(), m_options.capturePort, false, &m_capturePort},
        {m_storageServer.get(), m_options.storagePort, true, &m_storagePort},
        {m_supportServer.get(), m_options.supportPort, false, &m_supportPort},
        {m_controlServer.get(), m_options.controlPort, false, &m_controlPort}};
    for (const auto& [server, wanted, tls, actual] : listeners) {
        if (auto error = listen(*server, wanted, tls, actual))
            return error;
    }
    seedProducts();
    m_capture->warmUp();
    qCInfo(lcSim).noquote() << "Trust this CA in the app for HTTPS:" << m_tls->caPath();
    // Uses m_controlPort as filled in by the loop above, and names the file with the secret rather
    // than printing its text.
    qCInfo(lcSim).noquote() << QStringLiteral("Control endpoint: http://127.0.0.1:%1, with the "
                                              "header %2 holding the text of %3")
                                   .arg(m_controlPort)
                                   .arg(QLatin1String(ControlSecret::headerName),
                                        controlSecretPath());
    return std::nullopt;
}

QString Simulator::controlSecretPath() const
{
    return ControlSecret::pathIn(m_options.stateDir);
}

// Sets m_demoUser and m_apiKey on both successful paths. An empty user list means a first start,
// which creates the account; otherwise the account file is read, or rebuilt if it cannot be
// loaded.
std::optional<QString> Simulator::prepareAccounts()
{
    if (auto error = m_users.load())
        return error;
    const QString accountPath = QDir(m_options.stateDir).filePath("demo-account.ini");
    if (m_users.isEmpty()) {
        // First start: the account file is written before the user list, so a stop between
        // the two only means the next start begins afresh.
        DemoAccount account = DemoAccount::generate(m_options.demoUser);
        // A key given on the first start is saved in the account file, so later starts without the
        // option keep using it.
        if (!m_options.apiKey.isEmpty())
            account.storageApiKey = m_options.apiKey;
        if (auto error = account.save(accountPath))
            return error;
        if (auto error = m_users.add({account.userName, demoUserId}, account.password))
            return error;
        // Shown this once; afterwards it is only in the owner-only account file.
        qCInfo(lcSim).noquote() << QStringLiteral("Created the demo account: user %1, password %2 "
                                                  "(kept in %3)")
                                       .arg(account.userName, account.password, accountPath);
        m_demoUser = account.userName;
        m_apiKey = account.storageApiKey;
        return std::nullopt;
    }

    auto account = DemoAccount::load(accountPath);
    if (!account) {
        // The user list survived but the account file did not: the password is lost, the key
        // is made anew. The demo user keeps the name it was created with.
        const std::optional<SimUser> demo = m_users.findById(demoUserId);
        account = DemoAccount::generate(demo ? demo->userName : m_options.demoUser);
        // The freshly generated password does not match the hash kept in the user list, so it is
        // blanked rather than saved as if it worked.
        account->password.clear();
        if (auto error = account->save(accountPath))
            return error;
        qCWarning(lcSim).noquote() << accountPath << "was missing: made a new storage API key; "
                                   << "delete" << m_options.stateDir << "for a new demo password";
    }
    // Catches an account file and a user list that do not belong together; otherwise products
    // would be queued for a user who cannot sign in.
    if (!m_users.findByName(account->userName))
        return QStringLiteral("%1 names a user that %2 does not know")
            .arg(accountPath, "users.json");
    m_demoUser = account->userName;
    // On later starts a key from the options wins for this run only and is not written back: with
    // A in the file and B given, this run uses B and the next one without the option uses A again.
    m_apiKey = m_options.apiKey.isEmpty() ? account->storageApiKey : m_options.apiKey;
    return std::nullopt;
}

// Stores the opened port in actual, where 0 stands for failure. The TLS configuration is only
// requested for TLS servers.
std::optional<QString> Simulator::listen(SimHttpServer& server, quint16 wanted, bool tls,
                                         quint16* actual)
{
    *actual = server.listenOnLoopback(wanted, tls ? std::optional(m_tls->serverConfiguration())
                                                  : std::nullopt);
    if (*actual == 0)
        return QStringLiteral("cannot listen on 127.0.0.1 port %1").arg(wanted);
    return std::nullopt;
}

void Simulator::seedProducts()
{
    // With seeding on, one product X from the options ends up as 0001, 0002, X, 0003, 0004,
    // because the second prepend lands in front of the first. With seeding off, only X is queued.
    QList<ScannedProduct> products = m_options.products;
    if (m_options.seedProducts) {
        // One product of each kind first: a four-photo one (OVP "No") and a single-photo one.
        products.prepend({"Yes", "4711-0002", "Bergmann Werkzeuge", "LG-A01-0002"});
        products.prepend({"No", "4711-0001", "Nordlicht Haushalt", "LG-A01-0001"});
        products.append({"No", "4711-0003", "Sonnenfeld Küche", "LG-B02-0013"});
        products.append({"Yes", "4711-0004", "Alpenkraft Sport", "LG-B02-0014"});
    }
    for (const ScannedProduct& product : products)
        m_products.enqueue(m_demoUser, product);
}

// Reports the ports really opened, which are all 0 before start() has run. JSON escapes line
// breaks inside strings, so the result stays one line whatever the paths contain; the caller has
// to add the newline.
QByteArray Simulator::readyLine() const
{
    const boost::json::object ready{
        {"backend", m_backendPort},
        {"capture", m_capturePort},
        {"storage", m_storagePort},
        {"support", m_supportPort},
        {"control", m_controlPort},
        {"controlSecretFile", controlSecretPath().toStdString()},
        {"ca", m_tls->caPath().toStdString()},
        {"demoUser", m_demoUser.toStdString()},
        {"accountFile", QDir(m_options.stateDir).filePath("demo-account.ini").toStdString()},
        {"outputDir", m_options.outputDir.toStdString()}};
    return "KORVANE-SIM READY " + QByteArray::fromStdString(boost::json::serialize(ready));
}

// Dereferences the services without checks, so it may only be called once start() has created
// them.
boost::json::object Simulator::describeState() const
{
    boost::json::object capture{{"shots", m_capture->shots()}};
    if (m_options.imageFolder.isEmpty()) {
        // The same calculation start() used to set up the capture service, so the reported size
        // matches that setting.
        const QSize size = PhotoGenerator::sizeForMegapixels(m_options.megapixels);
        capture["width"] = size.width();
        capture["height"] = size.height();
    } else {
        capture["imageFolder"] = m_options.imageFolder.toStdString();
    }
    return {{"queues", m_products.describe()},
            {"uploads", m_storage->describeUploads()},
            {"faults", m_faults.describe()},
            {"sessions", m_sessions.size()},
            {"capture", capture},
            {"supportReports", m_support->reportCount()},
            {"signIns", {{"heldBack", m_backend->heldBackSignIns()}}}};
}
