<map version="1.0.1"><node TEXT="Broken"><node TEXT="Child"></map>
