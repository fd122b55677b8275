#pragma once
// Throwaway test certificates: a CA and a server certificate for 127.0.0.1
// (and localhost) signed by it, made with the openssl command.
// Files in the directory: ca.pem, ca.key, server.pem, server.key.
#include <QString>

namespace cloudsim {

bool makeCertificates(const QString& dir, QString* error);

} // namespace cloudsim
