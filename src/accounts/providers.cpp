#include "accounts/providers.hpp"

#include <algorithm>

#include "accounts/ours.hpp"
#include "base/text.hpp"

namespace corvelline::accounts {

namespace {

constexpr std::string_view kDomain = "{domain}";
constexpr std::string_view kGuessNote = "Guessed - check the server names with your mail provider.";

Server tls(std::string host, uint16_t port) { return {std::move(host), port, Security::tls}; }
Server starttls(std::string host, uint16_t port) { return {std::move(host), port, Security::starttls}; }

std::vector<std::string> our_domains() { return {ours::domains.begin(), ours::domains.end()}; }

// Rows 16 to 21 serve the customer's own domain and list none.
Provider own_domain(std::string id, std::string label, Server imap, Server pop3, Server smtp, std::string note) {
  return {std::move(id), std::move(label), {}, std::move(imap), std::move(pop3), std::move(smtp), false,
          std::move(note)};
}

Provider cpanel(std::string id, std::string label, std::string note) {
  return own_domain(std::move(id), std::move(label), tls("mail.{domain}", 993), tls("mail.{domain}", 995),
                    tls("mail.{domain}", 465), std::move(note));
}

void replace_domain(std::string& host, std::string_view domain) {
  for (size_t at = host.find(kDomain); at != std::string::npos; at = host.find(kDomain, at + domain.size()))
    host.replace(at, kDomain.size(), domain);
}

Json to_json(const std::optional<Server>& s) {
  if (!s) return nullptr;
  return Json::array({s->host, s->port, to_string(s->security)});
}

}  // namespace

std::vector<Provider> providers() {
  const std::string our_host(ours::host);
  std::vector<Provider> rows;
  rows.reserve(22);
  rows.push_back({"ours", "Pellmore / Bracken Lode", our_domains(), tls(our_host, 993), std::nullopt,
                  starttls(our_host, 587), false, ""});
  rows.push_back({"gmail", "Gmail", {"gmail.com", "googlemail.com"}, tls("imap.gmail.com", 993),
                  tls("pop.gmail.com", 995), starttls("smtp.gmail.com", 587), false,
                  "Gmail needs an app password: Google Account > Security > 2-Step Verification > App passwords. "
                  "For POP3, turn it on in Gmail settings > Forwarding and POP/IMAP.",
                  true, {"smtp.googlemail.com", "imap.googlemail.com", "pop.googlemail.com"}});
  rows.push_back({"outlook", "Outlook.com / Hotmail / Live / Microsoft 365",
                  {"outlook.com", "hotmail.com", "live.com", "msn.com", "hotmail.co.uk"},
                  tls("outlook.office365.com", 993), tls("outlook.office365.com", 995),
                  starttls("smtp-mail.outlook.com", 587), false,
                  "Microsoft is retiring password sign-in for IMAP/POP/SMTP; if it is refused, the account needs an "
                  "app password or OAuth (not yet supported).",
                  true, {"smtp.office365.com", "smtp.live.com"}});
  rows.push_back({"yahoo", "Yahoo Mail", {"yahoo.com", "ymail.com", "yahoo.co.uk", "yahoo.fr", "yahoo.com.br"},
                  tls("imap.mail.yahoo.com", 993), tls("pop.mail.yahoo.com", 995), tls("smtp.mail.yahoo.com", 465),
                  false, "Yahoo needs an app password: Account info > Account security > Generate app password."});
  rows.push_back({"icloud", "iCloud Mail", {"icloud.com", "me.com", "mac.com"}, tls("imap.mail.me.com", 993),
                  std::nullopt, starttls("smtp.mail.me.com", 587), false,
                  "iCloud Mail needs an app-specific password: create one at account.apple.com under Sign-In and "
                  "Security > App-Specific Passwords. Use the part of your address before the @ as the user name."});
  rows.push_back({"proton", "Proton Mail (via Proton Mail Bridge)",
                  {"proton.me", "protonmail.com", "pm.me", "protonmail.ch"}, starttls("127.0.0.1", 1143),
                  std::nullopt, starttls("127.0.0.1", 1025), true,
                  "Proton has no direct IMAP. Install and sign in to Proton Mail Bridge (paid plans), then use the "
                  "user name and password the Bridge shows - not your Proton password."});
  rows.push_back({"zoho", "Zoho Mail", {"zohomail.com", "zoho.com"}, tls("imap.zoho.com", 993),
                  tls("pop.zoho.com", 995), tls("smtp.zoho.com", 465), false,
                  "Turn on IMAP or POP access in Zoho Mail under Settings > Mail Accounts. Accounts in Zoho's India "
                  "data centre use imap.zoho.in and smtp.zoho.in instead."});
  rows.push_back({"zoho-in", "Zoho Mail (India data centre)", {"zohomail.in"}, tls("imap.zoho.in", 993),
                  tls("pop.zoho.in", 995), tls("smtp.zoho.in", 465), false, ""});
  rows.push_back({"tuta", "Tuta (Tutanota)",
                  {"tuta.com", "tutanota.com", "tutanota.de", "tutamail.com", "tuta.io", "keemail.me"}, std::nullopt,
                  std::nullopt, std::nullopt, false,
                  "Tuta does not offer IMAP, POP3 or SMTP, so no other mail app can connect to it. Use the Tuta app."});
  rows.push_back({"startmail", "StartMail", {"startmail.com"}, tls("imap.startmail.com", 993), std::nullopt,
                  tls("smtp.startmail.com", 465), false,
                  "Create an IMAP/SMTP password in StartMail settings > Password management."});
  rows.push_back({"mailfence", "Mailfence", {"mailfence.com"}, tls("imap.mailfence.com", 993),
                  tls("pop3.mailfence.com", 995), tls("smtp.mailfence.com", 465), false,
                  "IMAP/POP/SMTP need a paid Mailfence plan."});
  rows.push_back({"mailboxorg", "mailbox.org", {"mailbox.org"}, tls("imap.mailbox.org", 993),
                  tls("pop3.mailbox.org", 995), tls("smtp.mailbox.org", 465), false, ""});
  rows.push_back({"runbox", "Runbox", {"runbox.com", "runbox.no"}, tls("mail.runbox.com", 993),
                  tls("mail.runbox.com", 995), tls("mail.runbox.com", 465), false, ""});
  rows.push_back({"posteo", "Posteo", {"posteo.de", "posteo.net", "posteo.eu", "posteo.org", "posteo.at"},
                  tls("posteo.de", 993), tls("posteo.de", 995), tls("posteo.de", 465), false, ""});
  rows.push_back({"kolab", "Kolab Now", {"kolabnow.com", "mykolab.com", "kolabnow.ch"}, tls("imap.kolabnow.com", 993),
                  std::nullopt, starttls("smtp.kolabnow.com", 587), false, ""});
  rows.push_back({"soverin", "Soverin", {"soverin.net"}, tls("imap.soverin.net", 993), std::nullopt,
                  starttls("smtp.soverin.net", 587), false, ""});
  rows.push_back(own_domain("hostinger", "Hostinger email (your domain)", tls("imap.hostinger.com", 993),
                            tls("pop.hostinger.com", 995), tls("smtp.hostinger.com", 465), ""));
  rows.push_back(own_domain("rackspace", "Rackspace email (your domain)", tls("secure.emailsrvr.com", 993),
                            tls("secure.emailsrvr.com", 995), tls("secure.emailsrvr.com", 465), ""));
  rows.push_back({"neo", "Neo mail (your domain)", {"neo.space"}, tls("imap0001.neo.space", 993),
                  tls("pop0001.neo.space", 995), tls("smtp0001.neo.space", 465), false,
                  "If sign-in fails, check the server names in Neo's settings > Other email apps."});
  rows.push_back(cpanel("chemicloud", "ChemiCloud email (your domain)",
                        "ChemiCloud uses cPanel: if mail.<domain> gives a certificate error, use the server name shown "
                        "in cPanel > Email Accounts > Connect Devices."));
  rows.push_back(cpanel("seekahost", "SeekaHost email (your domain)",
                        "SeekaHost uses cPanel: if mail.<domain> gives a certificate error, use the server name shown "
                        "in cPanel > Email Accounts > Connect Devices."));
  rows.push_back(cpanel("bigrock", "BigRock email (your domain)",
                        "Check the exact server names in the BigRock control panel under Email > Settings; plans based "
                        "on Titan use imap.titan.email and smtp.titan.email."));
  return rows;
}

bool files_sent(std::string_view smtp_host) {
  if (smtp_host.ends_with('.')) smtp_host.remove_suffix(1);
  for (const auto& p : providers()) {
    if (!p.files_sent) continue;
    for (const auto* server : {&p.imap, &p.pop3, &p.smtp})
      if (*server && text::iequals_ascii((*server)->host, smtp_host)) return true;
    for (const auto& host : p.other_hosts)
      if (text::iequals_ascii(host, smtp_host)) return true;
  }
  return false;
}

ServerSettings settings_for(std::string_view email, std::string_view provider, Protocol protocol) {
  size_t at = email.rfind('@');
  std::string domain = text::lower(text::trim(at == std::string_view::npos ? email : email.substr(at + 1)));

  std::vector<Provider> rows = providers();
  const Provider* row = nullptr;
  for (const auto& p : rows) {
    if (provider.empty() ? std::find(p.domains.begin(), p.domains.end(), domain) != p.domains.end()
                         : p.id == provider) {
      row = &p;
      break;
    }
  }

  ServerSettings s;
  if (!row) {
    s.protocol = protocol;
    s.imap_host = "mail." + domain;
    s.imap_port = protocol == Protocol::pop3 ? 995 : 993;
    s.incoming_security = Security::tls;
    s.smtp_host = "mail." + domain;
    s.smtp_port = 587;
    s.smtp_security = Security::starttls;
    s.accept_invalid_certs = false;
    s.pop3_available = true;
    s.supported = true;
    s.note = kGuessNote;
    return s;
  }

  Server incoming;
  if (protocol == Protocol::pop3 && row->pop3) {
    incoming = *row->pop3;
    s.protocol = Protocol::pop3;
  } else {
    incoming = row->imap.value_or(Server{"", 993, Security::tls});
    s.protocol = Protocol::imap;
  }
  Server outgoing = row->smtp.value_or(Server{"", 587, Security::starttls});
  replace_domain(incoming.host, domain);
  replace_domain(outgoing.host, domain);

  s.provider = row->id;
  s.imap_host = std::move(incoming.host);
  s.imap_port = incoming.port;
  s.incoming_security = incoming.security;
  s.smtp_host = std::move(outgoing.host);
  s.smtp_port = outgoing.port;
  s.smtp_security = outgoing.security;
  s.accept_invalid_certs = row->accept_invalid_certs;
  s.pop3_available = row->pop3.has_value();
  s.supported = row->imap.has_value();
  s.note = row->note;
  return s;
}

Json to_json(const Provider& p) {
  Json j = Json::object();
  j["id"] = p.id;
  j["label"] = p.label;
  j["domains"] = p.domains;
  j["imap"] = to_json(p.imap);
  j["pop3"] = to_json(p.pop3);
  j["smtp"] = to_json(p.smtp);
  j["accept_invalid_certs"] = p.accept_invalid_certs;
  j["note"] = p.note;
  return j;
}

Json to_json(const ServerSettings& s) {
  Json j = Json::object();
  j["provider"] = s.provider;
  j["protocol"] = to_string(s.protocol);
  j["imap_host"] = s.imap_host;
  j["imap_port"] = s.imap_port;
  j["incoming_security"] = to_string(s.incoming_security);
  j["smtp_host"] = s.smtp_host;
  j["smtp_port"] = s.smtp_port;
  j["smtp_security"] = to_string(s.smtp_security);
  j["accept_invalid_certs"] = s.accept_invalid_certs;
  j["pop3_available"] = s.pop3_available;
  j["supported"] = s.supported;
  j["note"] = s.note;
  return j;
}

}  // namespace corvelline::accounts
