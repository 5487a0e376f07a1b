// What the service keeps across runs when it is given a state folder: its
// signing and cookie keys, its users and oidc-provider's stored models
// (grants, refresh tokens, sessions). Files are written whole through a
// temporary file and a rename, readable by their owner only.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    if (error.code === 'ENOENT') return undefined;
    throw new Error(`cannot read ${file}: ${error.message}`);
  }
}

function writeJson(file, value) {
  const temporary = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(temporary, JSON.stringify(value), { mode: 0o600 });
  fs.renameSync(temporary, file);
}

// Memory only: the tests' service starts afresh every time.
export class NoState {
  signingKey(make) { return make(); }
  cookieKeys() { return [crypto.randomBytes(32).toString('hex')]; }
  users() { return undefined; }
  saveUsers() {}
  adapter() { return undefined; }
}

export class FolderState {
  constructor(folder) {
    this.folder = folder;
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    // A folder made earlier, or by hand, may be readable by others.
    fs.chmodSync(folder, 0o700);
  }

  file(name) { return path.join(this.folder, name); }

  // The stored value of `name`, made and stored on first use.
  kept(name, make) {
    const stored = readJson(this.file(name));
    if (stored !== undefined) return stored;
    const value = make();
    writeJson(this.file(name), value);
    return value;
  }

  signingKey(make) { return this.kept('signing-key.json', make); }
  cookieKeys() { return this.kept('cookie-keys.json', () => [crypto.randomBytes(32).toString('hex')]); }
  users() { return readJson(this.file('users.json')); }
  saveUsers(users) { writeJson(this.file('users.json'), users); }

  // An oidc-provider adapter over one file of models, by kind and id.
  adapter() {
    const file = this.file('provider.json');
    const entries = new Map(Object.entries(readJson(file) ?? {}));
    const save = () => {
      const now = Date.now();
      for (const [key, entry] of entries) if (entry.expiresAt !== null && entry.expiresAt <= now) entries.delete(key);
      writeJson(file, Object.fromEntries(entries));
    };
    const live = (entry) => entry && (entry.expiresAt === null || entry.expiresAt > Date.now());
    return class FileAdapter {
      constructor(kind) { this.kind = kind; }
      key(id) { return `${this.kind}:${id}`; }
      async upsert(id, payload, expiresIn) {
        entries.set(this.key(id), { payload, expiresAt: expiresIn ? Date.now() + expiresIn * 1000 : null });
        save();
      }
      async find(id) {
        const entry = entries.get(this.key(id));
        return live(entry) ? entry.payload : undefined;
      }
      findWhere(test) {
        for (const [key, entry] of entries) {
          if (key.startsWith(`${this.kind}:`) && live(entry) && test(entry.payload)) return entry.payload;
        }
        return undefined;
      }
      async findByUid(uid) { return this.findWhere((payload) => payload.uid === uid); }
      async findByUserCode(userCode) { return this.findWhere((payload) => payload.userCode === userCode); }
      async consume(id) {
        const entry = entries.get(this.key(id));
        if (!entry) return;
        entry.payload.consumed = Math.floor(Date.now() / 1000);
        save();
      }
      async destroy(id) {
        entries.delete(this.key(id));
        save();
      }
      async revokeByGrantId(grantId) {
        for (const [key, entry] of entries) if (entry.payload.grantId === grantId) entries.delete(key);
        save();
      }
    };
  }
}
