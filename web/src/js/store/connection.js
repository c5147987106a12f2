// The open store: one connection per page, opened on first use, and whether this
// page's open created it.
import { openDB, deleteDB } from 'idb';
import { DB_NAME, DB_VERSION, upgrade as upgradeSchema } from './schema.js';
import { forgetCopy } from './search-index.js';

let dbPromise = null;
// Whether the store was created by this page's first open: settled as soon as the
// engine says so (for a new store, when the creating transaction starts, before it
// commits), so that a first start knows the store is empty without a read.
let createdPromise = null;
let createdHere = false;

export function open(name = DB_NAME) {
  if (!dbPromise) {
    let settleCreated = null; // only the page's first open answers storeCreated()
    if (!createdPromise) {
      createdPromise = new Promise((resolve, reject) => { settleCreated = { resolve, reject }; });
      createdPromise.catch(() => { /* delivered to those who ask */ });
    }
    dbPromise = openDB(name, DB_VERSION, {
      async upgrade(db, oldVersion, _newVersion, tx) {
        tx.done.catch(() => { /* an aborted upgrade fails the open, which reports it */ });
        if (oldVersion === 0) {
          createdHere = true;
          settleCreated?.resolve(true);
        }
        await upgradeSchema(db, oldVersion, tx).catch(() => {
          // A step that failed, or found the transaction ended, leaves no half-made
          // schema behind: the open fails, which reports it.
          try { tx.abort(); } catch { /* already ended */ }
        });
      },
      blocking() {
        // Another tab wants a newer schema: step aside.
        dbPromise?.then((db) => db.close());
        dbPromise = null;
      },
    });
    dbPromise.then(() => settleCreated?.resolve(false), (error) => settleCreated?.reject(error));
  }
  return dbPromise;
}

// Resolves true when this page's open created the store (it is then empty and was
// never filled), false when it opened one that was there; rejects when the store
// cannot be opened. A new store is known before its creation has committed: the
// store itself is ready once open() resolves.
export function storeCreated() {
  open().catch(() => { /* the same error rejects the answer below */ });
  return createdPromise;
}

export async function destroy(name = DB_NAME) {
  if (dbPromise) (await dbPromise).close();
  dbPromise = null;
  forgetCopy();
  await deleteDB(name);
}

// Whether this page created the store and nothing was written into it yet; answers
// true once only.
export function takeCreatedHere() {
  const was = createdHere;
  createdHere = false;
  return was;
}
