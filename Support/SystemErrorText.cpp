/*
 * A single switch maps each errno value it lists to a fixed German sentence and builds a new
 * string from it; it reads no state, so the result depends on nothing but the argument.
 */
#include "Support/SystemErrorText.hpp"

#include <cerrno>

namespace velmora::support {

std::string systemErrorDescription(int error) {
    // Case labels must be distinct values, so only one name per number is listed: where
    // EWOULDBLOCK equals EAGAIN or ENOTSUP equals EOPNOTSUPP, as on Linux, those values already
    // land on the EAGAIN or EOPNOTSUPP text.
    switch (error) {
        case EPERM:
            return "Die Operation ist nicht erlaubt";
        case ENOENT:
            return "Datei oder Ordner nicht gefunden";
        case ESRCH:
            return "Kein passender Prozess gefunden";
        // Sha256::hexOfFile retries its reads on EINTR instead of reporting it, so this text only
        // appears where a caller passes the value on.
        case EINTR:
            return "Unterbrechung während des Systemaufrufs";
        case EIO:
            return "Ein-/Ausgabefehler";
        case ENXIO:
            return "Kein solches Gerät und keine solche Adresse";
        case E2BIG:
            return "Die Argumentliste ist zu lang";
        case ENOEXEC:
            return "Falsches Format der ausführbaren Datei";
        case EBADF:
            return "Ungültiger Dateideskriptor";
        case ECHILD:
            return "Keine Kindprozesse";
        case EAGAIN:
            return "Die Ressource ist zurzeit nicht verfügbar";
        case ENOMEM:
            return "Nicht genügend Arbeitsspeicher verfügbar";
        case EACCES:
            return "Keine Berechtigung";
        case EFAULT:
            return "Ungültige Adresse";
        case EBUSY:
            return "Das Gerät oder die Ressource ist belegt";
        case EEXIST:
            return "Die Datei existiert bereits";
        case EXDEV:
            return "Verschieben über Gerätegrenzen hinweg nicht möglich";
        case ENODEV:
            return "Kein passendes Gerät gefunden";
        case ENOTDIR:
            return "Ein Teil des Pfads ist kein Ordner";
        case EISDIR:
            return "Ist ein Ordner";
        case EINVAL:
            return "Ungültiges Argument";
        case ENFILE:
            return "Zu viele offene Dateien im System";
        case EMFILE:
            return "Zu viele offene Dateien";
        case ETXTBSY:
            return "Die Programmdatei ist in Benutzung";
        case EFBIG:
            return "Die Datei ist zu groß";
        case ENOSPC:
            return "Auf dem Gerät ist kein Speicherplatz mehr frei";
        case EROFS:
            return "Das Dateisystem ist schreibgeschützt";
        case EMLINK:
            return "Zu viele Links";
        // EPIPE is worded from the user's side, as the other end of a pipe or socket going away,
        // not as a signal or write error.
        case EPIPE:
            return "Die Gegenseite hat die Verbindung geschlossen";
        case ENAMETOOLONG:
            return "Der Dateiname ist zu lang";
        case ENOSYS:
            return "Die Funktion wird vom System nicht unterstützt";
        case ENOTEMPTY:
            return "Der Ordner ist nicht leer";
        case ELOOP:
            return "Zu viele Ebenen symbolischer Links";
        case ENOTSOCK:
            return "Kein Socket";
        case EOPNOTSUPP:
            return "Die Operation wird nicht unterstützt";
        case EADDRINUSE:
            return "Die Adresse wird bereits verwendet";
        case ECONNRESET:
            return "Die Verbindung wurde von der Gegenseite zurückgesetzt";
        case ENOTCONN:
            return "Keine Verbindung";
        case ETIMEDOUT:
            return "Zeitüberschreitung";
        case ECONNREFUSED:
            return "Verbindung abgelehnt";
        case ESTALE:
            return "Veralteter Dateiverweis";
        case EDQUOT:
            return "Das Speicherkontingent ist überschritten";
        // This branch also takes zero, which is no error at all, and any negative number. A caller
        // that passes errno without checking for failure first therefore still gets the generic
        // text rather than an empty one.
        default:
            return "Systemfehler";
    }
}

}  // namespace velmora::support
