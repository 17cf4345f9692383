#pragma once

class ClientBackend;
class QQmlEngine;

// What the client, the benchmark host and the page tests all do before and
// around their engine, written once so the three cannot drift apart.
namespace ClientApplication {

// Settings the platform reads as it starts. Call before the QGuiApplication
// exists.
void prepareProcess();

// The application's identity, style and font. Call once, after the
// QGuiApplication exists and before the first window.
void setUp();

// Publishes the backend where the pages look for it: the root context
// property `client` and the minimap's image provider. A later call replaces
// both.
void publishBackend(QQmlEngine &engine, ClientBackend &backend);

// publishBackend(), and points the engine at a QML tree installed beside the
// executable, if there is one.
void prepareEngine(QQmlEngine &engine, ClientBackend &backend);

} // namespace ClientApplication
